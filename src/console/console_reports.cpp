#include "console/console_reports.h"

#include <string_view>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/progress.h"
#include "console/status_screen.h"
#include "console/transfer_lines.h"
#include "console/wait_display.h"
#include "core/reports.h"

namespace {

// The host screen as the converter paints it: light grey on black.
constexpr uint8_t kMirrorAttr = 0x07;

constexpr ConsoleReport kConsole{
    [] { return console.onTerminal; },
    [] { ConsoleRefresh(true); },
    CheckKeyboard,
    KeyboardFd,
    KeyboardWakeFd,
};

constexpr PortReport kPort{
    [](std::string_view line4, std::string_view line5) {
        ShowConnectionBox();
        ShowConnectionLines(line4, line5);
    },
};

constexpr MirrorReport kMirror{
    [](bool on) { console.mirrored = on; },
    [](int top, int left, int bottom, int right) { ConsoleScrollUp(top, left, bottom, right, 0, kMirrorAttr); },
    ConsoleSetCursor,
    [](uint8_t ch) { ConsoleWriteChar(ch, kMirrorAttr, 1); },
};

// Progress goes to the display, and without one to stderr as the lines that are due.
void ShowProgressOf(const TransferState& transfer) {
    RefreshProgress(transfer);
    ReportProgressLine(transfer);
}

// Without a display a retry is no line of its own: the next progress line counts it.
void ShowRetry(std::string_view text, unsigned retries) {
    ShowMessageOnDisplay(text);
    ShowRetries(retries);
}

constexpr TransferReport kTransfer{
    ShowTransferHeader, ShowMessage, ShowRetry, ShowBlockStatus, ShowErrorCheck, ShowTermType, ShowProgressOf,
    ShowFrameWait,
};

constexpr Reports kConsoleReports{kConsole, kPort, kMirror, kTransfer};

}  // namespace

const Reports& ConsoleReports() { return kConsoleReports; }
