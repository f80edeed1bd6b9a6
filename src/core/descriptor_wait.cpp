/*
 * Waits in poll() for a descriptor while the keyboard's descriptors can wake it too. Each wait
 * loops, working out the time left anew from MonotonicMs, so early wake-ups do not lengthen it.
 * AwaitFifoData builds on AwaitDescriptor and turns a time-out into the end of the run.
 */
#include "core/descriptor_wait.h"

#include <poll.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "core/reports.h"
#include "core/run_state.h"

namespace tavro {

uint32_t MonotonicMs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint32_t>(now.tv_sec * 1000 + now.tv_nsec / 1'000'000);
}

short AwaitDescriptor(const ConsoleReport& console, int fd, short events, int milliseconds) {
    uint32_t start = MonotonicMs();
    for (;;) {
        // Comes first in each round, so whatever key or signal woke poll() is dealt with before
        // the time-out is judged or the next sleep begins.
        HearKeyboard(console);
        int left = -1;
        if (milliseconds >= 0) {
            // Unsigned subtraction stays right across the wrap: from 4294967290 to 10 is 16
            // milliseconds.
            uint32_t passed = MonotonicMs() - start;
            if (passed >= static_cast<uint32_t>(milliseconds)) return 0;
            left = milliseconds - static_cast<int>(passed);
        }
        pollfd fds[3] = {{fd, events, 0}, {KeyboardFdOf(console), POLLIN, 0},
                         {KeyboardWakeFdOf(console), POLLIN, 0}};
        RefreshDisplay(console);   // the screen is up to date while the program sleeps
        int ready = poll(fds, 3, left);
        // A failed poll() is reported as POLLERR, so callers see a non-zero result and not a
        // time-out; an interrupted one goes round again.
        if (ready < 0 && errno != EINTR) return POLLERR;
        if (ready > 0 && fds[0].revents != 0) return fds[0].revents;
    }
}

void AwaitFifoData(const ConsoleReport& console, int fd, const std::string& path, uint16_t timeoutSeconds) {
    // Any event counts, a hang-up or error included; the caller's read then finds out which.
    if (AwaitDescriptor(console, fd, POLLIN, timeoutSeconds * 1000) != 0) return;
    FatalError(FormatMessage("Nothing came from the FIFO \"%s\" in %u seconds.", path.c_str(),
                             static_cast<unsigned>(timeoutSeconds)));
}

bool AwaitRoomUnlessSignalled(const ConsoleReport& console, int fd, int milliseconds) {
    uint32_t start = MonotonicMs();
    for (;;) {
        uint32_t passed = MonotonicMs() - start;
        if (passed >= static_cast<uint32_t>(milliseconds)) return false;
        pollfd fds[2] = {{fd, POLLOUT, 0}, {KeyboardWakeFdOf(console), POLLIN, 0}};
        int ready = poll(fds, 2, milliseconds - static_cast<int>(passed));
        if (ready < 0 && errno != EINTR) return false;
        if (ready <= 0) continue;
        // Checked before the room, so an ending signal wins when both are ready.
        if (fds[1].revents != 0) return false;
        return true;
    }
}

}  // namespace tavro
