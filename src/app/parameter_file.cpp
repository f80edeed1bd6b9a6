/*
 * Applies a file's keyword lines to the run in a quiet pass, which keeps the text, and an echo
 * pass, which replays that text when the name matches.
 */
#include "app/parameter_file.h"

#include <cerrno>
#include <cstring>

#include "app/keywords.h"
#include "app/run.h"
#include "core/dos_text.h"
#include "core/run_state.h"

namespace tavro {

bool ReadParameterFile(Run& run, const std::string& name, bool echo) {
    CommandLine& commandLine = run.commandLine;
    commandLine.parameterFile = name;
    DosTextFile file;
    // A FIFO yields its text only once, so the echo pass takes the kept copy; only path and text
    // are copied, and line numbers start afresh.
    if (echo && commandLine.parameterText.path == name) {
        file.path = name;
        file.text = commandLine.parameterText.text;
    } else if (!OpenDosText(file, name, FifoWait{run.reports.console, run.settings.timeoutSeconds})) {
        // A file that is simply not there is part of the search; anything else is told.
        if (errno != ENOENT) NoteSystemReason(run.runState, name + ": " + std::strerror(errno));
        return false;
    }
    // Kept before the loop below reads on in `file`.
    if (!echo) {
        commandLine.parameterText = file;
        commandLine.parameterFileRead = true;
    }
    std::string line;
    KeywordTarget target{run.settings, run.terminal, run.runState, run.console, name};
    while (ReadDosLine(file, line)) {
        const KeywordEntry* entry = ApplyKeywordLine(target, line, echo, file.lineNumber);
        // Only the quiet pass records, so echoing adds no duplicates; a line without an entry is
        // left out.
        if (entry && !echo) commandLine.applied.push_back({entry, line, name, file.lineNumber, false});
    }
    return true;
}

}  // namespace tavro
