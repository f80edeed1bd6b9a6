#include "console/console_reports.h"

#include <string_view>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/progress.h"
#include "console/status_screen.h"
#include "console/transfer_lines.h"
#include "console/wait_display.h"
#include "core/reports.h"

namespace tavro {

namespace {

// The host screen as the converter paints it: light grey on black.
constexpr uint8_t kMirrorAttr = 0x07;

Console& ConsoleOf(void* context) { return *static_cast<Console*>(context); }

// Keys are heard with the display up to date: at most every 50 ms while a
// transfer works without waiting.
void HearKeys(void* context) {
    Console& console = ConsoleOf(context);
    ConsoleRefresh(console, false);
    CheckKeyboard(*console.keyboard);
}

constexpr ConsoleReport kConsole{
    nullptr,   // the console, given by whoever fills the tables
    [](void* context) { return ConsoleOf(context).onTerminal; },
    [](void* context) { ConsoleRefresh(ConsoleOf(context), true); },
    HearKeys,
    [](void* context) { return KeyboardFd(*ConsoleOf(context).keyboard); },
    [](void*) { return KeyboardWakeFd(); },
};

constexpr PortReport kPort{
    nullptr,
    [](void* context, std::string_view line4, std::string_view line5) {
        Console& console = ConsoleOf(context);
        ShowConnectionBox(console);
        ShowConnectionLines(console, line4, line5);
    },
};

constexpr MirrorReport kMirror{
    nullptr,
    [](void* context, bool on) { ConsoleOf(context).mirrored = on; },
    [](void* context, int top, int left, int bottom, int right) {
        ConsoleScrollUp(ConsoleOf(context), top, left, bottom, right, 0, kMirrorAttr);
    },
    [](void* context, int row, int column) { ConsoleSetCursor(ConsoleOf(context), row, column); },
    [](void* context, uint8_t ch) { ConsoleWriteChar(ConsoleOf(context), ch, kMirrorAttr, 1); },
};

// Progress goes to the display, and without one to stderr as the lines that are due.
void ShowProgressOf(void* context, const TransferState& transfer) {
    RefreshProgress(ConsoleOf(context), transfer);
    ReportProgressLine(ConsoleOf(context), transfer);
}

// Without a display a retry is no line of its own: the next progress line counts it.
void ShowRetry(void* context, std::string_view text, unsigned retries) {
    ShowMessageOnDisplay(ConsoleOf(context), text);
    ShowRetries(ConsoleOf(context), retries);
}

constexpr TransferReport kTransfer{
    nullptr,
    [](void* context, const TransferState& transfer) { ShowTransferHeader(ConsoleOf(context), transfer); },
    [](void* context, std::string_view text) { ShowMessage(ConsoleOf(context), text); },
    ShowRetry,
    [](void* context, unsigned value, unsigned maximum) { ShowBlockStatus(ConsoleOf(context), value, maximum); },
    [](void* context, ErrorCheck errorCheck) { ShowErrorCheck(ConsoleOf(context), errorCheck); },
    [](void* context, TermType termType) { ShowTermType(ConsoleOf(context), termType); },
    ShowProgressOf,
    [](void* context, const TransferState& transfer, unsigned quietSeconds) {
        ShowFrameWait(ConsoleOf(context), transfer, quietSeconds);
    },
};

}  // namespace

Reports ConsoleReportsFor(Console& console, Keyboard& keyboard) {
    console.keyboard = &keyboard;
    Reports reports{kConsole, kPort, kMirror, kTransfer};
    reports.console.context = &console;
    reports.port.context = &console;
    reports.mirror.context = &console;
    reports.transfer.context = &console;
    return reports;
}

Console& ConsoleOf(const ConsoleReport& report) { return ConsoleOf(report.context); }

Keyboard& KeyboardOf(const ConsoleReport& report) { return *ConsoleOf(report).keyboard; }

}  // namespace tavro
