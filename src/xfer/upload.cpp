// The frame loop of an upload: build, type, and type again while the host rejects.
#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "xfer/frame_codec.h"
#include "xfer/frame_size.h"
#include "xfer/pc_file.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer.h"
#include "xfer/transfer_steps.h"

namespace tavro {

namespace {

// The sizer after a verdict; a change of size is noted in the trace with the file
// position of the next frame's first byte.
void JudgeFrameSize(FrameSizer& sizer, bool accepted, const TransferState& transfer) {
    const Settings& settings = transfer.settings;
    FrameSizer next = FrameSizeAfter(sizer, accepted, settings.adaptiveFrames, settings.blockSize);
    if (next.size != sizer.size)
        TraceNote(FormatMessage("Frame size %u from file position %llu, after %s (ADAPTIVE=)", next.size,
                                static_cast<unsigned long long>(transfer.bytesDone) + 1,
                                accepted ? "a run of accepted frames" : "a rejected frame"));
    sizer = next;
}

}  // namespace

void UploadFile(TransferState& transfer) {
    const Settings& settings = transfer.settings;
    FrameSizer sizer = StartFrameSizer(settings.blockSize);
    HeldData held;
    for (;;) {
        transfer.frameRetries = 0;
        uint16_t length = sizer.size;
        uint16_t consumed = BuildUploadFrame(transfer, held, transfer.pcStream.get(), transfer.frame, length);
        // A frame that carries no byte is the end of the file: the host takes the file
        // as it stands once that frame is accepted.
        CheckSendFileUnchanged(transfer, consumed == 0);
        TypeText(transfer, transfer.frame, length, true);
        WaitForFrame(transfer, false);
        while (transfer.frameType == FrameType::Rejected) {
            RetryFrame(transfer);
            uint16_t builtFor = sizer.size;
            JudgeFrameSize(sizer, false, transfer);
            // Smaller frames start with the frame in hand: its first part goes again,
            // the rest waits in held for the next frames.
            if (sizer.size < builtFor)
                consumed = CutUploadFrame(transfer, held, transfer.frame, length, sizer.size, consumed);
            WaitTicks(transfer.clock, settings.frameDelay);
            TypeText(transfer, transfer.frame, length, true);
            MarkScreenStale(transfer.terminal, 4);
            WaitForFrame(transfer, false);
        }
        if (transfer.frameType != FrameType::Prompt) {
            // The closing screen is the host's answer to the end-of-file frame only.
            transfer.endOfFileDone = consumed == 0 && transfer.frameType == FrameType::Closing;
            return;
        }
        transfer.bytesDone += consumed;
        JudgeFrameSize(sizer, true, transfer);
        if (consumed == 0) {
            ReportProgress(transfer);
            return;
        }
        transfer.progressDue = true;
    }
}

}  // namespace tavro
