// Streams over a FIFO or a device that never block the process.  The descriptor
// stays non-blocking, and a read or write that finds nothing to do waits in
// poll(), so that a signal is heard however slow the other end is.  Regular
// files need none of this: their reads and writes never wait for another process.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace tavro {

struct ConsoleReport;

// A stream for a transfer's own file (a FIFO send-file, a device or FIFO as
// receive-file): its waits hear the keyboard as the line's waits do, so ESC or an
// ending signal ends the run there.  A read waits at most timeoutSeconds for data
// ("Nothing came from the FIFO ..."); a write waits for room without a bound.
// On success the stream owns fd; on failure (nullptr) the caller still does.
std::FILE* OpenHeardStream(int fd, const char* mode, const ConsoleReport& console, std::string path,
                           uint16_t timeoutSeconds);

// How long a log's reader may leave no room before the log is given up.
constexpr int kLogStallMilliseconds = 10000;

// A stream for a log written to a FIFO or device (the trace): a write that finds
// no room waits for the reader, but fails once an ending signal has arrived or the
// reader has taken nothing for kLogStallMilliseconds, so that a log never holds the
// run.  Ownership of fd as for OpenHeardStream.
std::FILE* OpenLogStream(int fd, const ConsoleReport& console);

// The same rule for a whole text written at once (a journal record): true when all
// of it was written.  On a regular file this is one write().
bool WriteToLog(int fd, std::string_view text, const ConsoleReport& console);

// Why a log could not be opened: the errno text, or for a FIFO opened without
// waiting (O_NONBLOCK) that has no reader, that no process reads it.
const char* LogOpenFailure(int error);

}  // namespace tavro
