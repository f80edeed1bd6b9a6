// A wait in poll() for one descriptor that still hears the keyboard.
#pragma once
#include <cstdint>
#include <string>

namespace tavro {

// Waits until `fd` is ready for `events` or `milliseconds` have passed (-1: no
// bound), watching the keyboard meanwhile, so that ESC or an ending signal ends
// the run as CheckKeyboard does.  The descriptor's revents; 0 on a time-out.
struct ConsoleReport;

short AwaitDescriptor(const ConsoleReport& console, int fd, short events, int milliseconds);

// A FIFO's writer may be slow, or may not have opened it yet: waits the TIMEOUT=
// seconds for data at `fd`, then ends the run with a message that names `path`.
void AwaitFifoData(const ConsoleReport& console, int fd, const std::string& path, uint16_t timeoutSeconds);

// A log's wait for room at `fd`: the keys are left for the next wait that hears
// them, but an ending signal, or `milliseconds` without room, ends it.  True when
// there is room.
bool AwaitRoomUnlessSignalled(const ConsoleReport& console, int fd, int milliseconds);

// Milliseconds on the monotonic clock, wrapping: for the lengths of short waits.
uint32_t MonotonicMs();

}  // namespace tavro
