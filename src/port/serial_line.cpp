#include "port/serial_line.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "core/fatal_signals.h"
#include "core/run_state.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "port/device_diagnosis.h"
#include "port/port.h"

namespace tavro {

namespace {

constexpr const char* kNoPort = "No port found at specified address.";
constexpr const char* kOpenError = "Error opening communications port.";
// Device numbers of the pseudo-terminal slaves.
constexpr unsigned int kPtySlaveMajorFirst = 136;
constexpr unsigned int kPtySlaveMajorLast = 143;
constexpr tcflag_t kFormatBits = CSIZE | PARENB | PARODD | CMSPAR | CSTOPB;
// Queued output that has not moved for this long is stuck (an XOFF that never
// ends) and is given up at close.
constexpr uint32_t kDrainStuckTicks = 2 * kTicksPerSecond;

std::string Reason(const std::string& path, const char* what, int error) {
    return path + ": " + what + ": " + std::strerror(error);
}

// What each way an open can fail means for the user.
struct OpenFailure {
    int error;
    const char* message;
};

constexpr OpenFailure kOpenFailures[] = {
    // nothing there, or nothing that is a serial line
    {ENOENT, kNoPort}, {ENXIO, kNoPort}, {ENODEV, kNoPort}, {EIO, kNoPort},
    {ENOTDIR, kNoPort}, {EISDIR, kNoPort}, {ENOTTY, kNoPort},
    // refused or busy
    {EACCES, kOpenError}, {EPERM, kOpenError}, {EBUSY, kOpenError},
};

const char* OpenFailureMessage(int error) {
    for (const OpenFailure& failure : kOpenFailures)
        if (failure.error == error) return failure.message;
    return kOpenError;
}

// "host:port" or "telnet:host:port" (a list of them too) is a circuit, not a device.
bool LooksLikeCircuit(const std::string& path) {
    size_t colon = path.rfind(':');
    if (path.find('/') != std::string::npos || colon == std::string::npos || colon + 1 == path.size()) return false;
    return path.find_first_not_of("0123456789", colon + 1) == std::string::npos;
}

std::string HintFor(const std::string& path, int error) {
    if (error == EACCES || error == EPERM) return AccessHint(path);
    if (error == EBUSY) return HolderOf(path, getpid());
    if (error == ENOENT && LooksLikeCircuit(path))
        return "DEVICE=" + path + " names a circuit (host:port), which needs NETWORK=NASI";
    return {};
}

// The message of a failed open; the system's reason and, where there is one, a
// hint for the user go to `reasons`.
std::string OpenFailed(const std::string& path, const std::string& reason, int error,
                       std::vector<std::string>& reasons, int fd = -1) {
    if (fd >= 0) close(fd);
    reasons.push_back(reason);
    std::string hint = HintFor(path, error);
    if (!hint.empty()) reasons.push_back(hint);
    return OpenFailureMessage(error);
}

void Raw(termios& t) {
    tcflag_t format = t.c_cflag & kFormatBits;
    cfmakeraw(&t);
    t.c_cflag = (t.c_cflag & ~kFormatBits) | format | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
}

bool IsRaw(const termios& t) {
    return !(t.c_lflag & (ICANON | ECHO | ISIG)) && !(t.c_oflag & OPOST) && (t.c_cflag & CREAD);
}

// Waits while queued output still moves; what no longer moves is dropped, so
// that close does not hang on it.
void DrainWhileMoving(int fd) {
    // A device's queue drains in real time, whatever clock the run counts on.
    const TickClock& clock = kRealTickClock;
    int last = -1;
    uint32_t since = ReadTicks(clock);
    for (;;) {
        int queued = 0;
        if (ioctl(fd, TIOCOUTQ, &queued) != 0 || queued <= 0) return;
        if (queued != last) {
            last = queued;
            since = ReadTicks(clock);
        } else if (ElapsedTicks(since, ReadTicks(clock)) >= kDrainStuckTicks) {
            tcflush(fd, TCOFLUSH);
            return;
        }
        WaitTicks(clock, 1);
    }
}

}  // namespace

std::string TryOpenSerialLine(SerialLine& line, const std::string& path, std::vector<std::string>& reasons) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return OpenFailed(path, Reason(path, "open", errno), errno, reasons);
    if (!isatty(fd)) return OpenFailed(path, path + ": not a terminal, so not a serial line", ENOTTY, reasons, fd);
    // The lock first: making a line exclusive that another process holds would
    // take it from that process.
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int error = errno == EWOULDBLOCK ? EBUSY : errno;
        return OpenFailed(path, Reason(path, "locked by another program", error), error, reasons, fd);
    }
    if (ioctl(fd, TIOCEXCL) != 0) return OpenFailed(path, Reason(path, "TIOCEXCL", errno), errno, reasons, fd);
    termios saved{};
    if (tcgetattr(fd, &saved) != 0) return OpenFailed(path, Reason(path, "tcgetattr", errno), errno, reasons, fd);
    line.fd = fd;
    line.path = path;
    line.saved = saved;
    GuardMode(fd, &line.saved, GuardKind::Line);
    return {};
}

void OpenSerialLine(Port& port, SerialLine& line, const std::string& path) {
    std::vector<std::string> reasons;
    std::string failed = TryOpenSerialLine(line, path, reasons);
    if (failed.empty()) return;
    for (const std::string& reason : reasons) NoteLinkReason(port, reason);
    FatalError(failed);
}

bool OpenFirstDevice(Port& port, std::span<const LineEntry> entries) {
    StartOpening(port);
    for (const LineEntry& entry : entries) {
        std::vector<std::string> reasons;
        std::string failed = TryOpenSerialLine(port.link.line, entry.text, reasons);
        if (failed.empty()) {
            port.opening.opened = entry;
            break;
        }
        KeepEntryFailure(port, entry, std::move(failed), std::move(reasons));
    }
    NoteOpeningReasons(port);
    if (entries.empty()) port.opening.notOpened = "Invalid port number specified.";
    return port.opening.opened.has_value();
}

void MakeLineRaw(Port& port, SerialLine& line) {
    std::string refused = ChangeLine(line, Raw, IsRaw);
    if (refused.empty()) return;
    NoteLinkReason(port, refused);
    FatalError(kOpenError);
}

std::string ChangeLine(SerialLine& line, const std::function<void(termios&)>& change,
                       const std::function<bool(const termios&)>& kept) {
    termios next = CurrentSettings(line);
    change(next);
    if (tcsetattr(line.fd, TCSANOW, &next) != 0) return Reason(line.path, "tcsetattr", errno);
    line.inUse = CurrentSettings(line);
    if (!kept(line.inUse)) return line.path + ": the device did not keep the setting";
    return {};
}

bool IsPseudoTerminal(const SerialLine& line) {
    struct stat info{};
    if (fstat(line.fd, &info) != 0) return false;
    unsigned int major = major(info.st_rdev);
    return major >= kPtySlaveMajorFirst && major <= kPtySlaveMajorLast;
}

void RaiseModemLines(const SerialLine& line) {
    int lines = TIOCM_DTR | TIOCM_RTS;
    if (ioctl(line.fd, TIOCMBIS, &lines) != 0 && errno != ENOTTY && errno != EINVAL)
        TraceNote(Reason(line.path, "DTR and RTS not raised", errno));
}

termios CurrentSettings(const SerialLine& line) {
    termios now{};
    tcgetattr(line.fd, &now);
    return now;
}

SerialLine& SerialLine::operator=(SerialLine&& other) noexcept {
    if (this == &other) return *this;
    CloseSerialLine(*this);
    fd = other.fd;
    path = std::move(other.path);
    saved = other.saved;
    inUse = other.inUse;
    other.fd = -1;
    // The guard must put back this object's copy of the settings: the other one
    // may change or go away.
    if (fd >= 0) GuardMode(fd, &saved, GuardKind::Line);
    return *this;
}

SerialLine::~SerialLine() { CloseSerialLine(*this); }

void CloseSerialLine(SerialLine& line) {
    if (line.fd < 0) return;
    DrainWhileMoving(line.fd);
    tcsetattr(line.fd, TCSANOW, &line.saved);
    ioctl(line.fd, TIOCNXCL);
    ForgetMode(line.fd);
    close(line.fd);
    line.fd = -1;
}

}  // namespace tavro
