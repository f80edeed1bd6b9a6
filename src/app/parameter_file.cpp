#include "app/parameter_file.h"

#include <cerrno>
#include <cstring>

#include "app/command_line.h"
#include "app/keywords.h"
#include "core/dos_text.h"
#include "core/run_state.h"

namespace {

// The file as the applying read found it: the echo shows the lines that were
// applied, and a FIFO could not be read a second time.
DosTextFile lastRead;

}  // namespace

bool ReadParameterFile(const std::string& name, bool echo) {
    commandLine.parameterFile = name;
    DosTextFile file;
    if (echo && lastRead.path == name) {
        file.path = name;
        file.text = lastRead.text;
    } else if (!OpenDosText(file, name)) {
        // A file that is simply not there is part of the search; anything else is told.
        if (errno != ENOENT) NoteSystemReason(name + ": " + std::strerror(errno));
        return false;
    }
    if (!echo) lastRead = file;
    std::string line;
    while (ReadDosLine(file, line)) ApplyKeywordLine(line, echo, file.lineNumber);
    return true;
}
