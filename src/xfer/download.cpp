// The frame loop of a download: judge each frame in place on the host screen,
// acknowledge and store a good one, have a bad one painted again.
#include "core/reports.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/port.h"
#include "term/terminal.h"
#include "xfer/frame_codec.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer.h"
#include "xfer/transfer_steps.h"

namespace tavro {

namespace {

// A frame is stored when its check field matches (or NOCHECKING= waives the check)
// and every data character is one of the shift sets: a valid check only says that
// the host painted these characters, and a character of no set would be stored as a
// byte the host never sent.  NOCHECKING= waives the check field alone.
bool FrameToStore(const TransferState& transfer) {
    FrameJudgement judgement = JudgeDownloadFrame(transfer, transfer.terminal.screen.cells);
    if (!judgement.checkMatches && !transfer.settings.noChecking) return false;
    if (judgement.decodable) return true;
    TraceNote("Frame holds a data character outside the shift set in force");
    return false;
}

}  // namespace

void DownloadFile(TransferState& transfer) {
    const Settings& settings = transfer.settings;
    Terminal& terminal = transfer.terminal;
    while (transfer.frameType == FrameType::Data) {
        if (FrameToStore(transfer)) {
            // The acknowledgement goes first so that the host paints the next frame
            // while this one is decoded.
            WaitTicks(transfer.clock, settings.frameDelay);
            MarkScreenSeen(transfer.seen, terminal.screen);
            SendKeyWhole(terminal.port, settings.enterKey, "ACK");
            transfer.frameRetries = 0;
            transfer.bytesDone += StoreDownloadFrame(transfer, transfer.pcStream.get(), terminal.screen.cells);
            if (IsEndOfFileFrame(transfer, terminal.screen.cells)) transfer.endOfFileDone = true;
            TraceScreen("GOOD FRAME", CellText(terminal.screen));
        } else {
            StepBackSequence(transfer);
            TraceScreen("BAD FRAME", CellText(terminal.screen));
            RetryFrame(transfer);
            WaitTicks(transfer.clock, settings.frameDelay);
            MarkScreenStale(terminal, 1);
            // Whole, as the frame wait sends the same key: the converter takes it so,
            // and gaps of four ticks after each byte cost more than the repaint.
            SendKeyWhole(terminal.port, settings.redisplayKey, "RETRANS");
        }
        ReportProgress(transfer);
        WaitForFrame(transfer, true);
    }
}

}  // namespace tavro
