// The receive pump, the plain-character rules shared by every terminal type,
// the bell rule and the XCLOCK= watch.
#include "term/receive_pump.h"
#include "term/terminal.h"

#include <algorithm>
#include <cstring>

#include "core/run_state.h"
#include "core/settings.h"
#include "term/escape_wait.h"
#include "term/host_screen.h"
#include "term/terminal_types.h"

namespace tavro {

namespace {

// FeedReceived appends bytes to the buffer, and DecodeHeld applies the text before the first ESC
// and then at most one sequence, so a full buffer can take several calls. When DecodeHeld returns
// false, the caller reads AwaitedBytes and either feeds more or calls ExpireAwaited before it
// decodes again. ConsumeReceived removes what was handled from the front and resets the escape
// progress.
constexpr uint8_t kBel = 0x07;
constexpr uint8_t kBs = 0x08;
constexpr uint8_t kCr = 0x0D;
constexpr uint16_t kLoneEscSeconds = 3;

bool IsPrintable(uint8_t c) { return c >= 0x20 && c <= 0x7F; }

void PrintChar(Terminal& terminal, uint8_t c) {
    terminal.emulator.justWrapped = false;
    // The wrap is put off until another character comes: 80 characters leave the cursor at column
    // 80, and the 81st goes to column 0 of the next row.
    if (terminal.screen.column == kScreenColumns) {
        MoveCursor(terminal, 0, static_cast<int16_t>(terminal.screen.row + 1));
        // A carriage return straight after the wrapped character then does not move down a second
        // row.
        terminal.emulator.justWrapped = true;
    }
    WriteAtCursor(terminal, c);
    MoveCursor(terminal, static_cast<int16_t>(terminal.screen.column + 1), terminal.screen.row);
}

void PassOnControl(Terminal& terminal, uint8_t c) {
    if (auto passOn = TerminalTypeInUse(terminal).passOnControl) passOn(terminal, c);
}

uint16_t PlainRunLength(Terminal& terminal) {
    const void* esc = std::memchr(terminal.received.bytes, kEsc, terminal.received.held);
    if (!esc) return terminal.received.held;
    return static_cast<uint16_t>(static_cast<const uint8_t*>(esc) - terminal.received.bytes);
}

}  // namespace

void WatchXclock(Terminal& terminal) {
    // The cell number comes from the settings and is used as an index below, so one outside the
    // grid turns the watch off.
    if (!terminal.settings.xclockEnabled || terminal.settings.xclockCell >= kScreenCells) return;
    bool showing = terminal.screen.cells[terminal.settings.xclockCell] == terminal.settings.xclockChar;
    if (!terminal.emulator.xclockShown && showing) {
        terminal.emulator.xclockShown = true;
    } else if (terminal.emulator.xclockShown && !showing) {
        terminal.emulator.xclockShown = false;
        // Set only when the character was seen and then went away; a cell that never showed it
        // does not count as cleared.
        terminal.emulator.xclockCleared = true;
    }
}

void RingBell(Terminal& terminal) {
    terminal.duties.Bell(terminal.duties.context);
}

void ApplyHeldPlainRun(Terminal& terminal) {
    uint16_t length = PlainRunLength(terminal);
    for (uint16_t i = 0; i < length; ++i) HandleHostChar(terminal, terminal.received.bytes[i]);
    // A count of 0 would tell ConsumeReceived to take the examined bytes instead of none.
    if (length > 0) ConsumeReceived(terminal, length, "chars");
}

size_t FeedReceived(Terminal& terminal, std::span<const uint8_t> bytes) {
    ReceiveBuffer& buffer = terminal.received;
    // Only what fits is taken, so the caller must keep the bytes beyond the returned count and
    // feed them again.
    size_t count = std::min<size_t>(kReceiveRoom - buffer.held, bytes.size());
    if (count == 0) return 0;   // an empty span may have no data pointer to copy from
    std::memcpy(buffer.bytes + buffer.held, bytes.data(), count);
    buffer.held = static_cast<uint16_t>(buffer.held + count);
    // With the buffer full this writes at index kReceiveRoom, so the array needs one byte more
    // than that.
    buffer.bytes[buffer.held] = 0;
    return count;
}

bool DecodeHeld(Terminal& terminal) {
    ApplyHeldPlainRun(terminal);
    // Text ahead of the ESC has been applied and consumed by now, so a sequence put off here does
    // not print it again.
    if (terminal.received.held > 0 && terminal.received.bytes[0] == kEsc && !DecodeEscape(terminal)) return false;
    WatchXclock(terminal);
    return true;
}

EscapeWait AwaitedBytes(const Terminal& terminal) { return terminal.escape.awaited; }

// Meaningful after DecodeHeld has returned false, when pending names the wait that fell short. The
// flag lasts until the sequence is consumed.
void ExpireAwaited(Terminal& terminal) { terminal.escape.expired[terminal.escape.pending] = true; }

void ConsumeReceived(Terminal& terminal, uint16_t count, const char* label) {
    if (count == 0) count = terminal.received.examined;
    if (terminal.received.held == 0) return;
    if (count > terminal.received.held) count = terminal.received.held;
    // The duties, the history and the observer all read the bytes from the front of the buffer, so
    // they must come before the move below.
    terminal.duties.Consumed(terminal.duties.context, count, terminal.received.bytes, label);
    Remember(terminal.history, terminal.received.bytes, count);
    if (terminal.observer.Seen) terminal.observer.Seen(terminal.observer.context, count, terminal.received.bytes, label);
    terminal.received.held = static_cast<uint16_t>(terminal.received.held - count);
    std::memmove(terminal.received.bytes, terminal.received.bytes + count, terminal.received.held);
    terminal.received.bytes[terminal.received.held] = 0;
    terminal.received.examined = 0;
    // Expired flags belong to one sequence; left standing, they would make the next one time out
    // at once.
    terminal.escape = EscapeProgress{};
}

// A carriage return after a wrap and a bell that is to be ignored fall through to the type's own
// control handler, as do bytes above 0x7F.
void HandleHostChar(Terminal& terminal, uint8_t c) {
    if (IsPrintable(c)) {
        PrintChar(terminal, c);
    } else if (c == kCr && !terminal.emulator.justWrapped) {
        MoveCursor(terminal, 0, static_cast<int16_t>(terminal.screen.row + 1));
    } else if (c == kBs) {
        // From column 0 this gives column -1, which on row 5 addresses cell 399, the last of row
        // 4.
        MoveCursor(terminal, static_cast<int16_t>(terminal.screen.column - 1), terminal.screen.row);
    } else if (c == kBel && !terminal.settings.ignoreBell) {
        RingBell(terminal);
    } else {
        PassOnControl(terminal, c);
    }
}

bool DecodeEscape(Terminal& terminal) {
    EscapeProgress& progress = terminal.escape;
    // The count restarts for each reading but the expired flags stay, so that a repeated wait
    // finds its own flag.
    progress.waitsMade = 0;
    progress.waiting = false;
    if (!WaitHeld(terminal, 2, kLoneEscSeconds)) {
        // A failed wait means either that the byte may still come or that its time ran out; only
        // the second consumes the ESC.
        if (progress.waiting) return false;
        ConsumeReceived(terminal, 0, "lone ESC");
        return true;
    }
    TerminalTypeInUse(terminal).parseEscape(terminal);
    return !progress.waiting;
}

}  // namespace tavro
