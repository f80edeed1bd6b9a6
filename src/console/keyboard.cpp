// Keyboard: stdin when it is a terminal, read a byte at a time without
// blocking.  The three ending signals are turned into ESC through a self-pipe,
// so a poll() on the link wakes for them and the run ends through the one
// fatal-error path, which restores the terminal.
#include "console/keyboard.h"

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include "core/descriptor_wait.h"
#include "core/fatal_signals.h"
#include "core/run_state.h"

namespace tavro {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

// What the ending signals' handler reaches: the wake-up pipe it writes (made
// once for the process and kept), and whether a signal came.
int wakePipe[2] = {-1, -1};
volatile sig_atomic_t signalArrived = 0;
// The keyboard started last, whose handlers and saved mode the exit hook puts
// back (the exit hook, and ConsoleStop); its owner's destructor forgets it.
Keyboard* keyboardInUse = nullptr;

void OnEndingSignal(int) {
    int savedErrno = errno;
    signalArrived = 1;
    char byte = 1;
    if (wakePipe[1] >= 0) (void)!write(wakePipe[1], &byte, 1);
    errno = savedErrno;
}

void EnsureWakePipe() {
    if (wakePipe[0] < 0 && pipe2(wakePipe, O_NONBLOCK | O_CLOEXEC) != 0) wakePipe[0] = wakePipe[1] = -1;
}

void DrainWakePipe() {
    char bytes[64];
    if (wakePipe[0] < 0) return;
    while (read(wakePipe[0], bytes, sizeof bytes) > 0) {
    }
}

// Non-canonical, no echo, reads that return at once; ISIG stays on so that
// Ctrl-C arrives as SIGINT.
void SetKeyMode(const Keyboard& keyboard) {
    termios mode = keyboard.savedMode;
    mode.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    mode.c_cc[VMIN] = 0;
    mode.c_cc[VTIME] = 0;
    tcsetattr(STDIN_FILENO, TCSANOW, &mode);
}

bool TakeEscapeEvent(Keyboard& keyboard) {
    if (!signalArrived && !keyboard.escapeInjected) return false;
    signalArrived = 0;
    keyboard.escapeInjected = false;
    DrainWakePipe();
    return true;
}

// stdin reached its end (the terminal hung up): no keyboard any more.
int KeyboardGone(Keyboard& keyboard) {
    bool escapePending = keyboard.decoder.stage == KeyDecoder::Stage::AfterEscape;
    keyboard.decoder = KeyDecoder{};
    keyboard.fd = -1;
    return escapePending ? kKeyEscape : kKeyNone;
}

}  // namespace

int KeyDecoderFeed(KeyDecoder& decoder, uint8_t byte, uint32_t nowMs) {
    using Stage = KeyDecoder::Stage;
    bool withinGap = nowMs - decoder.lastByteMs < kEscapeSequenceGapMs;
    Stage stage = decoder.stage;
    decoder.lastByteMs = nowMs;
    if (stage == Stage::AfterEscape && !withinGap) {
        // The ESC stood alone; this byte starts afresh (another key is dropped anyway).
        decoder.stage = byte == kKeyEscape ? Stage::AfterEscape : Stage::Idle;
        return kKeyEscape;
    }
    if (byte == kKeyEscape) {
        decoder.stage = Stage::AfterEscape;
        if (stage == Stage::Idle) return kKeyNone;
        return stage == Stage::AfterEscape ? kKeyEscape : kKeyOther;
    }
    switch (stage) {
        case Stage::Idle:
            return kKeyOther;
        case Stage::AfterEscape:
            if (byte == '[') {
                decoder.stage = Stage::InControlSequence;
                return kKeyNone;
            }
            if (byte == 'O') {
                decoder.stage = Stage::InSequence;
                return kKeyNone;
            }
            decoder.stage = Stage::Idle;
            return kKeyOther;
        case Stage::InSequence:
            decoder.stage = Stage::Idle;
            return kKeyOther;
        case Stage::InControlSequence:
            if (byte >= 0x20 && byte <= 0x3F) return kKeyNone;
            decoder.stage = Stage::Idle;
            return kKeyOther;
    }
    return kKeyNone;
}

int KeyDecoderExpire(KeyDecoder& decoder, uint32_t nowMs) {
    if (decoder.stage == KeyDecoder::Stage::Idle) return kKeyNone;
    if (nowMs - decoder.lastByteMs < kEscapeSequenceGapMs) return kKeyNone;
    bool lone = decoder.stage == KeyDecoder::Stage::AfterEscape;
    decoder.stage = KeyDecoder::Stage::Idle;
    return lone ? kKeyEscape : kKeyOther;
}

int KeyDecoderWaitMs(const KeyDecoder& decoder, uint32_t nowMs) {
    if (decoder.stage == KeyDecoder::Stage::Idle) return -1;
    uint32_t passed = nowMs - decoder.lastByteMs;
    return passed >= kEscapeSequenceGapMs ? 0 : static_cast<int>(kEscapeSequenceGapMs - passed);
}

// A run started in the background (its output sent to a file) must not take
// the terminal: changing its mode would stop the process with SIGTTOU.
// A terminal that is not the controlling one (tcgetpgrp fails) has no job
// control, so it is ours to use.
bool OwnsTerminal(int fd) {
    if (!isatty(fd)) return false;
    pid_t foreground = tcgetpgrp(fd);
    return foreground < 0 || foreground == getpgrp();
}

void SaveTerminalMode(Keyboard& keyboard) {
    keyboardInUse = &keyboard;
    if (keyboard.modeSaved || !OwnsTerminal(STDIN_FILENO)) return;
    if (tcgetattr(STDIN_FILENO, &keyboard.savedMode) != 0) return;
    keyboard.modeSaved = true;
    GuardMode(STDIN_FILENO, &keyboard.savedMode, GuardKind::Terminal);
}

// Putting the saved mode back is right even if the run was moved to the
// background meanwhile, so SIGTTOU is held off for it.
void RestoreTerminalMode(const Keyboard& keyboard) {
    if (!keyboard.modeSaved) return;
    sigset_t ttou, previous;
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &previous);
    tcsetattr(STDIN_FILENO, TCSANOW, &keyboard.savedMode);
    sigprocmask(SIG_SETMASK, &previous, nullptr);
}

Keyboard::~Keyboard() {
    KeyboardStop(*this);
    if (modeSaved) ForgetMode(STDIN_FILENO);
    if (keyboardInUse == this) keyboardInUse = nullptr;
}

void KeyboardStart(Keyboard& keyboard) {
    if (keyboard.started) return;
    keyboard.started = true;
    keyboardInUse = &keyboard;
    EnsureWakePipe();
    struct sigaction action {};
    action.sa_handler = OnEndingSignal;
    action.sa_flags = SA_RESTART;   // poll() still wakes: the pipe is readable
    sigemptyset(&action.sa_mask);
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &action, &keyboard.previous[i]);
    SaveTerminalMode(keyboard);
    if (keyboard.modeSaved) {
        SetKeyMode(keyboard);
        keyboard.fd = STDIN_FILENO;
    }
}

void KeyboardStop(Keyboard& keyboard) {
    if (!keyboard.started) return;
    keyboard.started = false;
    for (size_t i = 0; i < std::size(kEndingSignals); ++i)
        sigaction(kEndingSignals[i], &keyboard.previous[i], nullptr);
    RestoreTerminalMode(keyboard);
    keyboard.fd = -1;
    keyboard.decoder = KeyDecoder{};
}

void StopKeyboardInUse() {
    if (keyboardInUse != nullptr) KeyboardStop(*keyboardInUse);
}

void RestoreModeOfKeyboardInUse() {
    if (keyboardInUse != nullptr) RestoreTerminalMode(*keyboardInUse);
}

int KeyboardFd(const Keyboard& keyboard) { return keyboard.fd; }

int KeyboardWakeFd() { return wakePipe[0]; }

int PollKey(Keyboard& keyboard) {
    for (;;) {
        if (TakeEscapeEvent(keyboard)) return kKeyEscape;
        if (keyboard.fd < 0) return kKeyNone;
        uint32_t now = MonotonicMs();
        int key = KeyDecoderExpire(keyboard.decoder, now);
        if (key != kKeyNone) return key;
        int waitMs = KeyDecoderWaitMs(keyboard.decoder, now);
        pollfd ready{keyboard.fd, POLLIN, 0};
        int count = poll(&ready, 1, waitMs < 0 ? 0 : waitMs);
        if (count < 0) {
            if (errno == EINTR) continue;
            return KeyboardGone(keyboard);
        }
        if (count == 0) {
            if (waitMs < 0) return kKeyNone;
            continue;
        }
        uint8_t byte;
        ssize_t got = read(keyboard.fd, &byte, 1);
        if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (got <= 0) return KeyboardGone(keyboard);
        key = KeyDecoderFeed(keyboard.decoder, byte, MonotonicMs());
        if (key != kKeyNone) return key;
    }
}

void CheckKeyboard(Keyboard& keyboard) {
    for (int key = PollKey(keyboard); key != kKeyNone; key = PollKey(keyboard))
        if (key == kKeyEscape) FatalError("Transfer ABORTED by user.");
}

void InjectEscape(Keyboard& keyboard) {
    EnsureWakePipe();
    keyboard.escapeInjected = true;
    char byte = 1;
    if (wakePipe[1] >= 0) (void)!write(wakePipe[1], &byte, 1);
}

}  // namespace tavro
