// The frame loop of a download: judge each frame in place on the host screen,
// acknowledge and store a good one, have a bad one painted again.
#include "core/reports.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/port_driver.h"
#include "term/host_screen.h"
#include "xfer/frame_codec.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer.h"
#include "xfer/transfer_steps.h"

namespace {

// A frame is stored when its check field matches (or NOCHECKING= waives the check)
// and every data character is one of the shift sets: a valid check only says that
// the host painted these characters, and a character of no set would be stored as a
// byte the host never sent.  NOCHECKING= waives the check field alone.
bool FrameToStore(const TransferState& transfer) {
    FrameJudgement judgement = JudgeDownloadFrame(transfer, hostScreen.cells);
    if (!judgement.checkMatches && !settings.noChecking) return false;
    if (judgement.decodable) return true;
    TraceNote("Frame holds a data character outside the shift set in force");
    return false;
}

}  // namespace

void DownloadFile(TransferState& transfer) {
    while (transfer.frameType == FrameType::Data) {
        if (FrameToStore(transfer)) {
            // The acknowledgement goes first so that the host paints the next frame
            // while this one is decoded.
            WaitTicks(settings.frameDelay);
            SendKeyWhole(settings.enterKey, "ACK");
            transfer.frameRetries = 0;
            transfer.bytesDone += StoreDownloadFrame(transfer, transfer.pcStream.get(), hostScreen.cells);
            TraceScreen("GOOD FRAME", CellText(hostScreen));
        } else {
            StepBackSequence(transfer);
            TraceScreen("BAD FRAME", CellText(hostScreen));
            RetryFrame(transfer);
            WaitTicks(settings.frameDelay);
            MarkScreenStale(1);
            SendKeyBytewise(settings.redisplayKey, "RETRANS");
        }
        transferReport.RefreshProgress(transfer);
        WaitForFrame(transfer, true);
    }
}
