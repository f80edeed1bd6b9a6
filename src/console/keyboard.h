// Keyboard polling; SIGINT, SIGTERM and SIGHUP count as ESC.
#pragma once
#include <cstdint>

constexpr int kKeyEscape = 27;
constexpr int kKeyNone = -1;
constexpr int kKeyOther = 0;

// Installs the signal handlers and puts a terminal stdin in key-at-a-time mode.
// Safe to call more than once; ConsoleStart calls it.
void KeyboardStart();
// Puts the handlers and stdin back.  Safe to call more than once.
void KeyboardStop();
// The file descriptor to poll() for keys, or -1 when there is no keyboard.
int KeyboardFd();
// A descriptor that becomes readable when SIGINT, SIGTERM or SIGHUP arrives, so a
// poll() on the link wakes for it; -1 before KeyboardStart.
int KeyboardWakeFd();
// Reads one pending key: kKeyNone, kKeyEscape, or kKeyOther (dropped).
int PollKey();
// A pending ESC (or a signal) ends the run with "Transfer ABORTED by user.";
// any other key is dropped.
void CheckKeyboard();
// Tests: make the next PollKey report ESC (and the wake descriptor readable).
void InjectEscape();

// The terminal mode of stdin as the program found it: saved once, put back by
// every way out (ConsoleStop, KeyboardStop, the exit hook).
void SaveTerminalMode();
void RestoreTerminalMode();
// The descriptor is a terminal and this process is in its foreground.
bool OwnsTerminal(int fd);

// Tells a lone ESC from the escape sequence of an arrow or function key: a
// sequence is an ESC followed by more bytes within 50 ms.  Bytes are fed as
// they arrive with the time they were read; Expire reports what a pause of
// 50 ms since the last byte completes.
constexpr uint32_t kEscapeSequenceGapMs = 50;

struct KeyDecoder {
    enum class Stage : uint8_t { Idle, AfterEscape, InSequence, InControlSequence } stage = Stage::Idle;
    uint32_t lastByteMs = 0;
};

// The key the byte completes, or kKeyNone.  A byte may complete an earlier
// lone ESC (kKeyEscape) and start something new.
int KeyDecoderFeed(KeyDecoder& decoder, uint8_t byte, uint32_t nowMs);
// The key that the pause up to nowMs completes, or kKeyNone.
int KeyDecoderExpire(KeyDecoder& decoder, uint32_t nowMs);
// Milliseconds until a pending ESC or sequence is decided, or -1 when idle.
int KeyDecoderWaitMs(const KeyDecoder& decoder, uint32_t nowMs);
