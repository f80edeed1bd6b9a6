// The command line: keyword arguments anywhere, then by position the parameter
// file, the direction (or "@" and a batch file), the PC file, and the mainframe
// file with its options.
#pragma once
#include <string>
#include <vector>

#include "core/dos_text.h"
#include "core/run_state.h"

extern const char* const kUsageText;

struct Run;

struct CommandLine {
    std::string programDirectory;   // where the parameter file is also looked for, with "/"
    std::string parameterFile;      // the name the parameter file was last tried under
    std::string batchFile;          // after "@"
    TransferJob job;                // the one transfer of a run without a batch file
    // The parameter file as the applying read found it: the trace's echo shows the
    // lines that were applied, and a FIFO could not be read a second time.
    DosTextFile parameterText;
};

// The directory of the running executable with a trailing "/"; empty if unknown.
std::string ExecutableDirectory();

// Reads the arguments after the program's own path into Settings and the transfer
// job (or batch mode), then draws the SETTINGS box.  Errors end the run.
void ParseCommandLine(Run& run, const std::vector<std::string>& arguments);

// What --help prints.
std::string HelpText();
