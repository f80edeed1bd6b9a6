// Keyboard polling; SIGINT, SIGTERM and SIGHUP count as ESC.
#pragma once
#include <csignal>
#include <cstdint>
#include <termios.h>

namespace tavro {

constexpr int kKeyEscape = 27;
constexpr int kKeyNone = -1;
constexpr int kKeyOther = 0;

// Tells a lone ESC from the escape sequence of an arrow or function key: a
// sequence is an ESC followed by more bytes within 50 ms.  Bytes are fed as
// they arrive with the time they were read; Expire reports what a pause of
// 50 ms since the last byte completes.
constexpr uint32_t kEscapeSequenceGapMs = 50;

struct KeyDecoder {
    enum class Stage : uint8_t { Idle, AfterEscape, InSequence, InControlSequence } stage = Stage::Idle;
    uint32_t lastByteMs = 0;
};

// The keyboard of a run, owned by whoever fills the console's report table with
// it (the driver for the run, a test for its own): stdin's mode as found, the
// handlers it replaced, the key being decoded.  What the signal handler writes
// (the wake-up pipe, the signal seen) is the process's, as signals are.
struct Keyboard {
    bool started = false;
    int fd = -1;   // stdin once it is read a key at a time; -1: no keyboard
    bool escapeInjected = false;
    KeyDecoder decoder;
    struct sigaction previous[3] = {};
    bool modeSaved = false;
    termios savedMode{};

    Keyboard() = default;
    Keyboard(const Keyboard&) = delete;   // the fatal signals hold its saved mode
    Keyboard& operator=(const Keyboard&) = delete;
    ~Keyboard();
};

// Installs the signal handlers and puts a terminal stdin in key-at-a-time mode.
// Safe to call more than once; ConsoleStart calls it.
void KeyboardStart(Keyboard& keyboard);
// Puts the handlers and stdin back.  Safe to call more than once.
void KeyboardStop(Keyboard& keyboard);
// The same for the keyboard started last, while its owner keeps it: the exit hook's.
void StopKeyboardInUse();
// The file descriptor to poll() for keys, or -1 when there is no keyboard.
int KeyboardFd(const Keyboard& keyboard);
// A descriptor that becomes readable when SIGINT, SIGTERM or SIGHUP arrives, so a
// poll() on the link wakes for it; -1 before a keyboard has started or an escape
// was injected.
int KeyboardWakeFd();
// Reads one pending key: kKeyNone, kKeyEscape, or kKeyOther (dropped).
int PollKey(Keyboard& keyboard);
// A pending ESC (or a signal) ends the run with "Transfer ABORTED by user.";
// any other key is dropped.
void CheckKeyboard(Keyboard& keyboard);
// Tests: make the next PollKey report ESC (and the wake descriptor readable).
void InjectEscape(Keyboard& keyboard);

// The terminal mode of stdin as the program found it: saved once, put back by
// every way out (ConsoleStop, KeyboardStop, the exit hook).
void SaveTerminalMode(Keyboard& keyboard);
void RestoreTerminalMode(const Keyboard& keyboard);
void RestoreModeOfKeyboardInUse();
// The descriptor is a terminal and this process is in its foreground.
bool OwnsTerminal(int fd);

// The key the byte completes, or kKeyNone.  A byte may complete an earlier
// lone ESC (kKeyEscape) and start something new.
int KeyDecoderFeed(KeyDecoder& decoder, uint8_t byte, uint32_t nowMs);
// The key that the pause up to nowMs completes, or kKeyNone.
int KeyDecoderExpire(KeyDecoder& decoder, uint32_t nowMs);
// Milliseconds until a pending ESC or sequence is decided, or -1 when idle.
int KeyDecoderWaitMs(const KeyDecoder& decoder, uint32_t nowMs);

}  // namespace tavro
