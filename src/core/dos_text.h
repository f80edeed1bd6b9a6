// Reading the DOS text files the program is given (parameter file, batch file):
// a line ends at a CR LF, an LF or a lone CR, a UTF-8 byte-order mark at the start
// is skipped, a Ctrl-Z ends the file, and a line holds up to 4095 characters, the
// room of a path.  The whole file is read when it is opened:
// at most 1 MB, from a regular file or a FIFO only, so that a device such as
// /dev/zero or a writer that never stops cannot hold the run.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavro {

constexpr size_t kLineRoom = 4095;
constexpr size_t kTextFileRoom = 1 << 20;

struct DosTextFile {
    std::string path;
    std::string text;     // the file up to its end or its first Ctrl-Z
    size_t at = 0;        // where the next line begins
    int lineNumber = 0;   // of the line read last, counting every line of the file
};

// False when the file can't be opened for reading (a directory counts as such);
// errno then tells why.  A file that is neither a regular file nor a FIFO, or that
// is longer than 1 MB, ends the run with a message that names it.  A FIFO is waited
// for (TIMEOUT= seconds at most, ESC and the ending signals heard) until its writer
// has written everything and closed it.
struct ConsoleReport;

// What the wait for a FIFO's writer hears and how long it lasts.
struct FifoWait {
    const ConsoleReport& console;
    uint16_t timeoutSeconds;   // TIMEOUT=
};

bool OpenDosText(DosTextFile& file, const std::string& path, const FifoWait& wait);
// The next line without its line end; false at the end of the file with nothing read.
// A line longer than 4095 characters ends the run with a message naming the file and
// the line.
bool ReadDosLine(DosTextFile& file, std::string& line);
void CloseDosText(DosTextFile& file);

}  // namespace tavro
