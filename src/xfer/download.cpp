// The frame loop of a download: judge each frame in place on the host screen,
// acknowledge and store a good one, have a bad one painted again.
#include "app/settings.h"
#include "console/progress.h"
#include "log/trace.h"
#include "port/tick_clock.h"
#include "term/host_screen.h"
#include "xfer/frame_codec.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer.h"
#include "xfer/transfer_steps.h"

void DownloadFile() {
    while (transferState.frameType == 'A') {
        if (settings.noChecking || CheckDownloadFrame(hostScreen.cells)) {
            // The acknowledgement goes first so that the host paints the next frame
            // while this one is decoded.
            WaitTicks(settings.frameDelay);
            SendKeyWhole(settings.enterKey, "ACK");
            transferState.frameRetries = 0;
            transferState.bytesDone += StoreDownloadFrame(transferState.pcStream, hostScreen.cells);
            TraceScreen("GOOD FRAME");
        } else {
            StepBackSequence();
            TraceScreen("BAD FRAME");
            RetryFrame();
            WaitTicks(settings.frameDelay);
            MarkScreenStale(1);
            SendKeyBytewise(settings.redisplayKey, "RETRANS");
        }
        RefreshProgress();
        WaitForFrame(true);
    }
}
