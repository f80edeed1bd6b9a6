// A serial device held open for the run, with the settings it had before, so
// that they can always be put back.
//
// OpenSerialLine opens the device without waiting and for this program alone
// (TIOCEXCL and a non-blocking flock) and saves its termios; MakeLineRaw turns
// off every kind of line processing and leaves rate and format as they are;
// ChangeLine edits the current settings, commits them and reads them back to
// see whether the device kept them; CloseSerialLine lets queued output drain
// while it moves, puts the saved settings back (with the modem lines left up)
// and closes.  While open, the line is guarded against fatal signals: they put
// the saved settings back and end the exclusive use too.  A line that goes out
// of use while still open (an unexpected exception, the end of the program) is
// closed by its destructor the same way.  Failures end the run with the messages
// of the port table; the operating system's reason goes to NoteLinkReason.
#pragma once
#include <termios.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace tavro {

struct SerialLine {
    int fd = -1;
    std::string path;
    termios saved{};
    termios inUse{};   // what the last ChangeLine left the device with

    SerialLine() = default;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    // Taking another line's place closes this one first.
    SerialLine& operator=(SerialLine&& other) noexcept;
    ~SerialLine();
};

struct Port;
struct LineEntry;

// "" when the device opened, else the message of the port table for the failure,
// with the system's reason and any hint for the user appended to `reasons`.
std::string TryOpenSerialLine(SerialLine& line, const std::string& path, std::vector<std::string>& reasons);
// The same, ending the run on a failure with the reasons noted.
void OpenSerialLine(Port& port, SerialLine& line, const std::string& path);
// The LOCAL and INT14 opening: the first entry whose device opens becomes the
// port's line.  No entry (neither DEVICE= nor a PORT= of 1 to 8) opens nothing,
// with "Invalid port number specified."
bool OpenFirstDevice(Port& port, std::span<const LineEntry> entries);
void MakeLineRaw(Port& port, SerialLine& line);
// Returns "" when the device kept the change, else why not.
std::string ChangeLine(SerialLine& line, const std::function<void(termios&)>& change,
                       const std::function<bool(const termios&)>& kept);
// A pseudo-terminal carries bytes only: it keeps a rate but no data bits or parity.
bool IsPseudoTerminal(const SerialLine& line);
// Raises DTR and RTS; a device without modem lines (a pseudo-terminal) is no error.
void RaiseModemLines(const SerialLine& line);
termios CurrentSettings(const SerialLine& line);
void CloseSerialLine(SerialLine& line);

}  // namespace tavro
