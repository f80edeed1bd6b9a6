#include "core/fatal_signals.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <mutex>

namespace tavro {

namespace {

// Default action "terminate" or "core", catchable, and not the keyboard's.
constexpr int kFatalSignals[] = {SIGQUIT, SIGILL,    SIGTRAP, SIGABRT, SIGBUS,  SIGFPE,  SIGSEGV,
                                 SIGUSR1, SIGUSR2,   SIGALRM, SIGSTKFLT, SIGVTALRM, SIGPROF, SIGXCPU,
                                 SIGIO,   SIGPWR,    SIGSYS};
constexpr int kIgnoredSignals[] = {SIGPIPE, SIGXFSZ};

// stdin, stdout and up to 32 lines of a run on several lines, with room to spare.
constexpr size_t kGuardSlots = 40;
constexpr size_t kScreenExitRoom = 256;

struct GuardEntry {
    volatile sig_atomic_t inUse = 0;
    int fd = -1;
    const termios* savedMode = nullptr;
    GuardKind kind = GuardKind::Terminal;
};

struct ScreenExit {
    volatile sig_atomic_t length = 0;
    int fd = -1;
    char text[kScreenExitRoom] = {};
};

// What the handler reaches; nothing else of the program has to be static for it.
struct SignalGuards {
    GuardEntry entries[kGuardSlots];
    ScreenExit screenExit;
};

SignalGuards guards;
// The lines of a run on several lines open and close from their own threads: one
// owner changes the table at a time.  The handler takes no lock; it reads only
// entries whose inUse flag is set, after their fields.
std::mutex guardsChanging;

// Keeps the compiler from moving an entry's fields past its inUse flag.
void Fence() { std::atomic_signal_fence(std::memory_order_seq_cst); }

void WriteAll(int fd, const char* text, size_t length) {
    while (length > 0) {
        ssize_t written = write(fd, text, length);
        if (written <= 0) return;
        text += written;
        length -= static_cast<size_t>(written);
    }
}

void PutBack(const GuardEntry& entry) {
    if (entry.kind == GuardKind::Line) {
        // Output stuck behind an XOFF would hold the process's end in close.
        tcflush(entry.fd, TCOFLUSH);
        ioctl(entry.fd, TIOCNXCL);
    }
    tcsetattr(entry.fd, TCSANOW, entry.savedMode);
}

void RestoreGuarded() {
    const ScreenExit& screen = guards.screenExit;
    if (screen.length > 0) WriteAll(screen.fd, screen.text, static_cast<size_t>(screen.length));
    for (const GuardEntry& entry : guards.entries)
        if (entry.inUse) PutBack(entry);
}

// Every signal is blocked while this runs (the action's mask), SIGTTOU among
// them, so a run moved to the background still gets its terminal back.  The
// signal raised again stays pending until the handler returns, and then takes
// its default course.
void OnFatalSignal(int signalNumber) {
    RestoreGuarded();
    struct sigaction byDefault {};
    byDefault.sa_handler = SIG_DFL;
    sigemptyset(&byDefault.sa_mask);
    sigaction(signalNumber, &byDefault, nullptr);
    raise(signalNumber);
}

void Catch(int signalNumber) {
    struct sigaction action {};
    action.sa_handler = OnFatalSignal;
    sigfillset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

void Ignore(int signalNumber) {
    struct sigaction action {};
    action.sa_handler = SIG_IGN;
    sigemptyset(&action.sa_mask);
    sigaction(signalNumber, &action, nullptr);
}

GuardEntry* EntryOf(int fd) {
    for (GuardEntry& entry : guards.entries)
        if (entry.inUse && entry.fd == fd) return &entry;
    return nullptr;
}

GuardEntry* FreeEntry() {
    for (GuardEntry& entry : guards.entries)
        if (!entry.inUse) return &entry;
    return nullptr;
}

}  // namespace

void InstallFatalSignalHandlers() {
    for (int signalNumber : kIgnoredSignals) Ignore(signalNumber);
    for (int signalNumber : kFatalSignals) Catch(signalNumber);
    for (int signalNumber = SIGRTMIN; signalNumber <= SIGRTMAX; ++signalNumber) Catch(signalNumber);
}

void GuardMode(int fd, const termios* savedMode, GuardKind kind) {
    std::lock_guard lock(guardsChanging);
    if (GuardEntry* entry = EntryOf(fd)) {
        entry->inUse = 0;
        Fence();
    }
    GuardEntry* entry = FreeEntry();
    if (!entry) return;
    entry->fd = fd;
    entry->savedMode = savedMode;
    entry->kind = kind;
    Fence();
    entry->inUse = 1;
}

void ForgetMode(int fd) {
    std::lock_guard lock(guardsChanging);
    if (GuardEntry* entry = EntryOf(fd)) {
        entry->inUse = 0;
        Fence();
    }
}

void GuardScreenExit(int fd, std::string_view text) {
    ScreenExit& screen = guards.screenExit;
    screen.length = 0;
    Fence();
    if (text.size() > sizeof screen.text) return;
    std::memcpy(screen.text, text.data(), text.size());
    screen.fd = fd;
    Fence();
    screen.length = static_cast<sig_atomic_t>(text.size());
}

void ForgetScreenExit() {
    guards.screenExit.length = 0;
    Fence();
}

}  // namespace tavro
