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

Console& ConsoleOf(void* context) { return *static_cast<Console*>(context); }
Keyboard& KeyboardIn(void* context) { return *static_cast<Keyboard*>(context); }

constexpr ConsoleReport kConsole{
    nullptr,   // the keyboard, given by whoever fills the tables
    [](void*) { return console.onTerminal; },
    [](void*) { ConsoleRefresh(true); },
    [](void* context) { CheckKeyboard(KeyboardIn(context)); },
    [](void* context) { return KeyboardFd(KeyboardIn(context)); },
    [](void*) { return KeyboardWakeFd(); },
};

constexpr PortReport kPort{
    &console,
    [](void*, std::string_view line4, std::string_view line5) {
        ShowConnectionBox();
        ShowConnectionLines(line4, line5);
    },
};

constexpr MirrorReport kMirror{
    &console,
    [](void* context, bool on) { ConsoleOf(context).mirrored = on; },
    [](void*, int top, int left, int bottom, int right) {
        ConsoleScrollUp(top, left, bottom, right, 0, kMirrorAttr);
    },
    [](void*, int row, int column) { ConsoleSetCursor(row, column); },
    [](void*, uint8_t ch) { ConsoleWriteChar(ch, kMirrorAttr, 1); },
};

// Progress goes to the display, and without one to stderr as the lines that are due.
void ShowProgressOf(void*, const TransferState& transfer) {
    RefreshProgress(transfer);
    ReportProgressLine(transfer);
}

// Without a display a retry is no line of its own: the next progress line counts it.
void ShowRetry(void*, std::string_view text, unsigned retries) {
    ShowMessageOnDisplay(text);
    ShowRetries(retries);
}

constexpr TransferReport kTransfer{
    &console,
    [](void*, const TransferState& transfer) { ShowTransferHeader(transfer); },
    [](void*, std::string_view text) { ShowMessage(text); },
    ShowRetry,
    [](void*, unsigned value, unsigned maximum) { ShowBlockStatus(value, maximum); },
    [](void*, ErrorCheck errorCheck) { ShowErrorCheck(errorCheck); },
    [](void*, TermType termType) { ShowTermType(termType); },
    ShowProgressOf,
    [](void*, const TransferState& transfer, unsigned quietSeconds) { ShowFrameWait(transfer, quietSeconds); },
};

}  // namespace

Reports ConsoleReportsFor(Keyboard& keyboard) {
    Reports reports{kConsole, kPort, kMirror, kTransfer};
    reports.console.context = &keyboard;
    return reports;
}

Keyboard& KeyboardOf(const ConsoleReport& report) { return KeyboardIn(report.context); }
