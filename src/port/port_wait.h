// The wait and send loops that all three drivers share.  A driver brings its
// own read step and write step; the loops bring the contract: the receive
// buffer's counts, the time limit, the keyboard, and a link that goes away.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavro {

struct Port;
struct ReceiveBuffer;

struct LinkIo {
    Port& port;
    int fd;   // what poll() watches
    // One read of the driver into `into`, at most `room` bytes (room > 0);
    // returns the data bytes delivered, 0 when nothing is waiting.
    uint16_t (*ReadStep)(Port& port, uint8_t* into, uint16_t room);
    // Offers `count` bytes; returns how many the link took now, 0 when it is full.
    size_t (*WriteStep)(Port& port, const uint8_t* bytes, size_t count);
    // Why the link takes nothing, in the operating system's terms, for the
    // note that a send gave up.
    std::string (*HeldBackReason)(Port& port);
    // Makes poll() report the link readable only once `bytes` are waiting (a
    // terminal's VMIN, a socket's SO_RCVLOWAT); "" when done, else why not.
    // nullptr: a link read a byte at a time, where gathering saves nothing.
    std::string (*SetWakeCount)(Port& port, uint16_t bytes);
};

// Makes sure at least `count` bytes are held in `buffer`, waiting at most
// `seconds` x 18 ticks; 0 seconds makes exactly one read step.  ESC or a signal
// during the wait ends the run.
bool WaitForLinkBytes(const LinkIo& link, ReceiveBuffer& buffer, uint16_t count, uint16_t seconds);
// The same wait for at most `ticks`; 0 ticks makes exactly one read step.
bool WaitForLinkBytesTicks(const LinkIo& link, ReceiveBuffer& buffer, uint16_t count, uint32_t ticks);

// Hands every byte to the link, waiting in poll() while it takes nothing and
// watching the keyboard then.  A link that takes no byte for as long as a frame
// wait grants a silent host (TIMEOUT= seconds times its retries) ends the run with
// the time-out message: an XOFF that never ends cannot hang the program.
void SendThroughLink(const LinkIo& link, const uint8_t* bytes, size_t count);

// The reason a serial line holds output back: flow control when it obeys XOFF.
std::string SerialHeldBackReason(Port& port);
// The wake count of a serial line: its VMIN, with VTIME 0.
std::string SerialWakeCount(Port& port, uint16_t bytes);
// The wake count of a socket: SO_RCVLOWAT.
std::string SocketWakeCount(Port& port, int fd, uint16_t bytes);

// Blocks until `fd` is ready for `events`, a key or a signal is pending, or
// `ticks` have passed (forever when ticks is negative); false on a time-out.
// With events 0 only the keyboard is watched.
bool AwaitLink(Port& port, int fd, short events, long ticks);
// The same with the time given in milliseconds (negative: forever).
bool AwaitLinkMilliseconds(Port& port, int fd, short events, int milliseconds);
// The same in microseconds (negative: forever).
bool AwaitLinkMicroseconds(Port& port, int fd, short events, int64_t microseconds);

// Plain non-blocking read and write of a descriptor: 0 when it would block;
// end of file and errors end the run as a lost link.
size_t ReadLink(Port& port, int fd, uint8_t* into, size_t room);
size_t WriteLink(Port& port, int fd, const uint8_t* bytes, size_t count);
// The same for a socket, without SIGPIPE when the peer has gone.
size_t WriteSocket(Port& port, int fd, const uint8_t* bytes, size_t count);

// Ends the run with "Communications link lost."; the reason goes to the trace.
[[noreturn]] void LinkLost(Port& port, const std::string& reason);

}  // namespace tavro
