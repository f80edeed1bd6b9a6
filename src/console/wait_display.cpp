/*
 * Shows how long the host has been quiet, in stages that grow with the seconds, and clears up when
 * the wait ends. Two flags in the console carry the state between calls: one says a passing
 * message stands on the display, the other that this wait has already left its plain line.
 */
#include "console/wait_display.h"

#include <string>

#include "console/console.h"
#include "console/progress.h"
#include "console/status_screen.h"
#include "core/run_state.h"
#include "core/settings.h"

namespace tavro {

std::string FrameWaitText(const TransferState& transfer, unsigned quietSeconds) {
    return FormatMessage("Waiting for the host's answer: %u s of %u", quietSeconds,
                         unsigned{transfer.settings.timeoutSeconds});
}

void ShowFrameWait(Console& console, const TransferState& transfer, unsigned quietSeconds) {
    if (quietSeconds == 0) {
        // Restores only if this wait put a message up; clearing both flags lets the next wait
        // start afresh.
        if (console.waitMessageShown) RestoreMessage(console);
        console.waitMessageShown = false;
        console.waitLineShown = false;
        return;
    }
    ShowRunningTime(console, transfer);
    if (quietSeconds < kWaitMessageSeconds) return;
    std::string text = FrameWaitText(transfer, quietSeconds);
    ShowPassingMessage(console, text);
    console.waitMessageShown = true;
    // The flag keeps it to one line a wait: the call at 5 seconds prints, those at 6 and 7 do not.
    if (!console.onTerminal && !console.waitLineShown && quietSeconds >= kWaitLineSeconds) {
        ConsolePlainLine(console, text);
        console.waitLineShown = true;
    }
}

}  // namespace tavro
