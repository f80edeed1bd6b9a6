#include "core/polled_stream.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "core/descriptor_wait.h"
#include "core/reports.h"

namespace tavro {

namespace {

// What a cookie stream needs to wait: the descriptor it owns, and how it waits.
struct PolledDescriptor {
    int fd;
    const ConsoleReport& console;
    bool heard;                 // a transfer's file: the keyboard is heard, ESC ends the run
    std::string path;           // for the time-out's message
    uint16_t timeoutSeconds;    // a heard read's bound
    bool failed = false;        // a log's write failed: later ones fail at once, close too
};

bool WouldWait(ssize_t result) { return result < 0 && (errno == EAGAIN || errno == EINTR); }

ssize_t ReadPolled(void* cookie, char* buffer, size_t size) {
    auto& polled = *static_cast<PolledDescriptor*>(cookie);
    for (;;) {
        ssize_t got = read(polled.fd, buffer, size);
        if (!WouldWait(got)) return got;
        AwaitFifoData(polled.console, polled.fd, polled.path, polled.timeoutSeconds);
    }
}

// The bytes that went, as stdio expects; -1 when none could.
ssize_t WritePolled(void* cookie, const char* bytes, size_t size) {
    auto& polled = *static_cast<PolledDescriptor*>(cookie);
    if (polled.failed) {
        errno = EIO;
        return -1;
    }
    size_t done = 0;
    while (done < size) {
        ssize_t put = write(polled.fd, bytes + done, size - done);
        if (put > 0) {
            done += static_cast<size_t>(put);
            continue;
        }
        if (!WouldWait(put)) break;
        if (polled.heard) {
            AwaitDescriptor(polled.console, polled.fd, POLLOUT, -1);
        } else if (!AwaitRoomUnlessSignalled(polled.console, polled.fd, kLogStallMilliseconds)) {
            errno = EAGAIN;
            break;
        }
    }
    if (done < size && !polled.heard) polled.failed = true;
    return done > 0 ? static_cast<ssize_t>(done) : -1;
}

int ClosePolled(void* cookie) {
    auto* polled = static_cast<PolledDescriptor*>(cookie);
    int result = close(polled->fd);
    delete polled;
    return result;
}

std::FILE* OpenPolled(PolledDescriptor* polled, const char* mode) {
    cookie_io_functions_t functions{ReadPolled, WritePolled, nullptr, ClosePolled};
    std::FILE* stream = fopencookie(polled, mode, functions);
    if (!stream) delete polled;
    return stream;
}

}  // namespace

std::FILE* OpenHeardStream(int fd, const char* mode, const ConsoleReport& console, std::string path,
                           uint16_t timeoutSeconds) {
    return OpenPolled(new PolledDescriptor{fd, console, true, std::move(path), timeoutSeconds}, mode);
}

std::FILE* OpenLogStream(int fd, const ConsoleReport& console) {
    return OpenPolled(new PolledDescriptor{fd, console, false, {}, 0}, "w");
}

bool WriteToLog(int fd, std::string_view text, const ConsoleReport& console) {
    PolledDescriptor polled{fd, console, false, {}, 0};
    return WritePolled(&polled, text.data(), text.size()) == static_cast<ssize_t>(text.size()) || text.empty();
}

const char* LogOpenFailure(int error) { return error == ENXIO ? "no process reads the FIFO" : std::strerror(error); }

}  // namespace tavro
