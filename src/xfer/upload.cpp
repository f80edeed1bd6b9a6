// The frame loop of an upload: build, type, and type again while the host rejects.
#include "core/reports.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "xfer/frame_codec.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer.h"
#include "xfer/transfer_steps.h"

void UploadFile(TransferState& transfer) {
    const Settings& settings = transfer.settings;
    for (;;) {
        transfer.frameRetries = 0;
        uint16_t length = settings.blockSize;
        uint16_t consumed = BuildUploadFrame(transfer, transfer.pcStream.get(), transfer.frame, length);
        TypeText(transfer, transfer.frame, length, true);
        WaitForFrame(transfer, false);
        while (transfer.frameType == FrameType::Rejected) {
            RetryFrame(transfer);
            WaitTicks(settings.frameDelay);
            TypeText(transfer, transfer.frame, length, true);
            MarkScreenStale(transfer.terminal, 4);
            WaitForFrame(transfer, false);
        }
        if (transfer.frameType != FrameType::Prompt) return;
        transfer.bytesDone += consumed;
        ReportProgress(transfer);
        if (consumed == 0) return;
    }
}
