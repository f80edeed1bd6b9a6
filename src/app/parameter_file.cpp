#include "app/parameter_file.h"

#include <cerrno>
#include <cstring>

#include "app/command_line.h"
#include "app/dos_text.h"
#include "app/keywords.h"
#include "app/run_state.h"

bool ReadParameterFile(const std::string& name, bool echo) {
    commandLine.parameterFile = name;
    DosTextFile file;
    if (!OpenDosText(file, name)) {
        // A file that is simply not there is part of the search; anything else is told.
        if (errno != ENOENT) NoteSystemReason(name + ": " + std::strerror(errno));
        return false;
    }
    std::string line;
    for (int lineNumber = 1; ReadDosLine(file, line); ++lineNumber) ApplyKeywordLine(line, echo, lineNumber);
    return true;
}
