#include "console/wait_display.h"

#include <string>

#include "console/console.h"
#include "console/progress.h"
#include "console/status_screen.h"
#include "core/run_state.h"
#include "core/settings.h"

std::string FrameWaitText(const TransferState& transfer, unsigned quietSeconds) {
    return FormatMessage("Waiting for the host's answer: %u s of %u", quietSeconds,
                         unsigned{transfer.settings.timeoutSeconds});
}

void ShowFrameWait(const TransferState& transfer, unsigned quietSeconds) {
    if (quietSeconds == 0) {
        if (console.waitMessageShown) RestoreMessage();
        console.waitMessageShown = false;
        console.waitLineShown = false;
        return;
    }
    ShowRunningTime(transfer);
    if (quietSeconds < kWaitMessageSeconds) return;
    std::string text = FrameWaitText(transfer, quietSeconds);
    ShowPassingMessage(text);
    console.waitMessageShown = true;
    if (!console.onTerminal && !console.waitLineShown && quietSeconds >= kWaitLineSeconds) {
        ConsolePlainLine(text);
        console.waitLineShown = true;
    }
}
