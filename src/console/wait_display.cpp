#include "console/wait_display.h"

#include <string>

#include "console/console.h"
#include "console/progress.h"
#include "console/status_screen.h"
#include "core/run_state.h"
#include "core/settings.h"

namespace {

// What the wait in hand has shown: the message line to put back, the one line
// of a run without a display.
struct WaitShown {
    bool message = false;
    bool line = false;
};
WaitShown waitShown;

}  // namespace

std::string FrameWaitText(const TransferState& transfer, unsigned quietSeconds) {
    return FormatMessage("Waiting for the host's answer: %u s of %u", quietSeconds,
                         unsigned{transfer.settings.timeoutSeconds});
}

void ShowFrameWait(const TransferState& transfer, unsigned quietSeconds) {
    if (quietSeconds == 0) {
        if (waitShown.message) RestoreMessage();
        waitShown = WaitShown{};
        return;
    }
    ShowRunningTime(transfer);
    if (quietSeconds < kWaitMessageSeconds) return;
    std::string text = FrameWaitText(transfer, quietSeconds);
    ShowPassingMessage(text);
    waitShown.message = true;
    if (!console.onTerminal && !waitShown.line && quietSeconds >= kWaitLineSeconds) {
        ConsolePlainLine(text);
        waitShown.line = true;
    }
}
