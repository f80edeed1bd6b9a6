// The command line: keyword arguments anywhere, then by position the parameter
// file, the direction (or "@" and a batch file), the PC file, and the mainframe
// file with its options.
#pragma once
#include <string>
#include <vector>

#include "core/dos_text.h"
#include "core/run_state.h"

namespace tavro {

extern const char* const kUsageText;

struct KeywordEntry;
struct Run;

// One KEYWORD=value text that was applied while the command line was read.
struct AppliedSetting {
    const KeywordEntry* entry;
    std::string text;            // as written: the file's line, or the argument with its "/" or "-"
    std::string file;            // the parameter file it stands in; empty for the command line
    int lineNumber;              // in that file; 0 for the command line
    bool beforeParameterFile;    // a command-line setting that the parameter file came after
};

struct CommandLine {
    std::string programDirectory;                  // where the parameter file is also looked for, with "/"
    std::vector<std::string> configDirectories;    // and after it: the user's, then the site's, with "/"
    std::string parameterFile;      // the name the parameter file was last tried under
    bool parameterFileRead = false; // parameterFile was opened and its lines applied (or begun)
    std::string batchFile;          // after "@"
    TransferJob job;                // the one transfer of a run without a batch file
    // The parameter file as the applying read found it: the trace's echo shows the
    // lines that were applied, and a FIFO could not be read a second time.
    DosTextFile parameterText;
    std::vector<AppliedSetting> applied;   // in the order they took effect
    // An error of the arguments found before any parameter file was tried (no
    // arguments, an unknown option, a bad setting): said on stderr at once, with no
    // box to wait for.
    std::string usageError;
};

// The directory of the running executable with a trailing "/"; empty if unknown.
std::string ExecutableDirectory();

// The configuration directories a parameter file is looked for in, from the
// environment's XDG_CONFIG_HOME and HOME (either may be null): the user's
// ($XDG_CONFIG_HOME/tavro/, else ~/.config/tavro/), then the site's (/etc/tavro/).
std::vector<std::string> ConfigDirectories(const char* xdgConfigHome, const char* home);

// Reads the arguments after the program's own path into Settings and the transfer
// job (or batch mode), then draws the SETTINGS box.  Errors end the run.
void ParseCommandLine(Run& run, const std::vector<std::string>& arguments);

// Reads the same arguments in the same way for --check, but reads the default
// parameter file first when no argument names one, and asks nothing of the transfer.
void ReadSettingsForCheck(Run& run, const std::vector<std::string>& arguments);

// Notes the command-line settings in the trace: those the parameter file came
// after, or those that came after it.
void TraceCommandLineSettings(const CommandLine& commandLine, bool beforeParameterFile);

// What --help prints.
std::string HelpText();

}  // namespace tavro
