// The frame loop of an upload: build, type, and type again while the host rejects.
#include "core/reports.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "xfer/frame_codec.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer.h"
#include "xfer/transfer_steps.h"

void UploadFile() {
    for (;;) {
        transferState.frameRetries = 0;
        uint16_t length = settings.blockSize;
        uint16_t consumed = BuildUploadFrame(transferState.pcStream.get(), frameBuffer, length);
        TypeText(frameBuffer, length, true);
        WaitForFrame(false);
        while (transferState.frameType == FrameType::Rejected) {
            RetryFrame();
            WaitTicks(settings.frameDelay);
            TypeText(frameBuffer, length, true);
            MarkScreenStale(4);
            WaitForFrame(false);
        }
        if (transferState.frameType != FrameType::Prompt) return;
        transferState.bytesDone += consumed;
        transferReport.RefreshProgress(transferState);
        if (consumed == 0) return;
    }
}
