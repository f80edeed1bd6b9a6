#include "app/command_line.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <optional>
#include <unistd.h>

#include "app/keywords.h"
#include "app/parameter_file.h"
#include "app/run.h"
#include "console/status_screen.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/trace.h"

namespace tavro {

const char* const kUsageText = "Usage: TAVRO <Param-file> PUT|GET <PC-file> <MF-file> <MF-options>";

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    std::string directory(path, static_cast<size_t>(length));
    size_t slash = directory.rfind('/');
    return slash == std::string::npos ? std::string{} : directory.substr(0, slash + 1);
}

// A relative XDG_CONFIG_HOME is to be ignored, as the XDG base directory rules say.
std::vector<std::string> ConfigDirectories(const char* xdgConfigHome, const char* home) {
    std::vector<std::string> directories;
    if (xdgConfigHome && xdgConfigHome[0] == '/')
        directories.push_back(std::string(xdgConfigHome) + "/tavro/");
    else if (home && home[0] != '\0')
        directories.push_back(std::string(home) + "/.config/tavro/");
    directories.push_back("/etc/tavro/");
    return directories;
}

namespace {

enum class Role { ParameterFile, Direction, PcFile, MainframeFile };

// The names a parameter file is tried under, each in every directory in turn.
struct ParameterFileSearch {
    std::vector<std::string> names;
    std::vector<std::string> directories;   // "" first, the current directory
    std::string argument;                   // the argument that named the file; empty for the default
};

// A name with a directory of its own is only tried as written.
ParameterFileSearch SearchFor(const CommandLine& commandLine, std::vector<std::string> names) {
    ParameterFileSearch search{std::move(names), {""}, {}};
    if (search.names.front().find('/') != std::string::npos) return search;
    if (!commandLine.programDirectory.empty()) search.directories.push_back(commandLine.programDirectory);
    for (const std::string& directory : commandLine.configDirectories) search.directories.push_back(directory);
    return search;
}

bool ReadFirstFound(Run& run, const ParameterFileSearch& search) {
    for (const std::string& directory : search.directories)
        for (const std::string& name : search.names)
            if (ReadParameterFile(run, directory + name, false)) return true;
    return false;
}

// For stderr once the terminal is restored: "looked for SITE.PRM, SITE.prm in ./ /opt/tavro/bin/ ...".
// A named file is said to be one that was not found first, before the default's search.
void NoteSearch(RunState& runState, const ParameterFileSearch& search) {
    std::string text = search.argument.empty() ? "looked for " : search.argument + " is no parameter file: looked for ";
    for (const std::string& name : search.names) text += (&name == &search.names.front() ? "" : ", ") + name;
    if (search.directories.size() > 1) {
        text += " in";
        for (const std::string& directory : search.directories) text += " " + (directory.empty() ? "./" : directory);
    }
    NoteSystemReason(runState, text);
}

std::string UpperCased(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// The extension this program adds is tried as ".PRM", then as ".prm"; names are
// case-sensitive here, so "site" also finds SITE.PRM.
ParameterFileSearch NamedFileSearch(const CommandLine& commandLine, const std::string& argument) {
    std::vector<std::string> names{argument};
    if (argument.find('.') == std::string::npos) {
        names = {argument + ".PRM", argument + ".prm"};
        // Only the file name changes case: cfg/site finds cfg/SITE.PRM.
        size_t nameStart = argument.rfind('/') + 1;
        std::string upper = argument.substr(0, nameStart) + UpperCased(argument.substr(nameStart)) + ".PRM";
        if (upper != names.front()) names.push_back(upper);
    }
    for (const std::string& name : names) CheckRoom(name, kPathRoom, "Param-file");
    ParameterFileSearch search = SearchFor(commandLine, names);
    search.argument = argument;
    return search;
}

// When the default file is missing too, both searches are told.
void ReadDefaultParameterFile(Run& run, const std::optional<ParameterFileSearch>& named) {
    ParameterFileSearch fallback = SearchFor(run.commandLine, {"TAVRO.PRM", "tavro.prm"});
    if (ReadFirstFound(run, fallback)) return;
    if (named) NoteSearch(run.runState, *named);
    NoteSearch(run.runState, fallback);
    FatalError("Default parameter file (TAVRO.PRM) not found.");
}

// `unfound` is the search for the parameter file that the argument did not name.
void TakeDirection(Run& run, const std::string& argument, const std::optional<ParameterFileSearch>& unfound) {
    char first = argument.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(argument[0])));
    if (first == 'P' || first == 'S') {
        run.commandLine.job.direction = Direction::Upload;
    } else if (first == 'G' || first == 'R') {
        run.commandLine.job.direction = Direction::Download;
    } else if (first == '@') {
        run.runState.batchMode = true;
        StoreText(run.commandLine.batchFile, std::string_view(argument).substr(1), kPathRoom, "BATCH file");
    } else if (unfound) {
        NoteSearch(run.runState, *unfound);
        FatalError(FormatMessage("Can't find parameter file \"%s\".", argument.c_str()));
    } else {
        FatalError(FormatMessage("Invalid option \"%s\", expected GET or PUT.", argument.c_str()));
    }
}

// "-" always starts a keyword setting.  "/" also starts absolute paths on this
// system, so it starts a keyword setting only in the KEYWORD=value form with no
// "/" in the keyword: "/PORT=2" and "/TRACEFILE=/tmp/t.trc" are settings,
// "/home/user/data.txt" is a file.  A "/" argument without "=" set nothing anyway.
bool IsKeywordArgument(std::string_view argument) {
    if (argument.empty()) return false;
    if (argument[0] == '-') return true;
    if (argument[0] != '/') return false;
    size_t equals = argument.find('=');
    return equals != std::string_view::npos && argument.substr(1, equals - 1).find('/') == std::string_view::npos;
}

// No keyword begins with "-": "--" starts an option, and the driver has taken the
// ones it knows.
void ApplyKeywordArgument(Run& run, const std::string& argument, bool beforeParameterFile) {
    if (argument.rfind("--", 0) == 0)
        FatalError(FormatMessage("Unknown option \"%s\"; see tavro --help.", argument.c_str()));
    KeywordTarget target{run.settings, run.terminal, run.runState, run.console};
    if (const KeywordEntry* entry = ApplyKeywordLine(target, std::string_view(argument).substr(1), false, 0))
        run.commandLine.applied.push_back({entry, argument, "", 0, beforeParameterFile});
}

// The arguments in order, the first positional one taking `role`.
void ReadArguments(Run& run, const std::vector<std::string>& arguments, Role role) {
    TransferJob& job = run.commandLine.job;
    std::optional<ParameterFileSearch> unfound;
    for (const std::string& argument : arguments) {
        if (IsKeywordArgument(argument)) {
            ApplyKeywordArgument(run, argument, role == Role::ParameterFile);
            continue;
        }
        switch (role) {
            case Role::ParameterFile:
                role = Role::Direction;
                unfound = NamedFileSearch(run.commandLine, argument);
                if (ReadFirstFound(run, *unfound)) {
                    unfound.reset();
                    break;
                }
                ReadDefaultParameterFile(run, unfound);
                [[fallthrough]];
            case Role::Direction:
                TakeDirection(run, argument, unfound);
                role = Role::PcFile;
                break;
            case Role::PcFile:
                // In batch mode every batch line replaces the files: these have no effect.
                if (!run.runState.batchMode) StoreText(job.pcFile, argument, kPathRoom, "PC-file");
                role = Role::MainframeFile;
                break;
            case Role::MainframeFile:
                if (!run.runState.batchMode) StoreText(job.mfSpec, job.mfSpec + " " + argument, kTextRoom, "MF-file");
                break;
        }
    }
}

}  // namespace

void ParseCommandLine(Run& run, const std::vector<std::string>& arguments) {
    ReadArguments(run, arguments, Role::ParameterFile);
    const TransferJob& job = run.commandLine.job;
    if (!run.runState.batchMode && (job.pcFile.empty() || job.mfSpec.empty())) FatalError(kUsageText);
    ShowSettings(run.console, run.settings);
}

// Without a parameter-file argument the default file is read first, as for
// "tavro PUT ..." with the settings after the direction.
void ReadSettingsForCheck(Run& run, const std::vector<std::string>& arguments) {
    Role role = Role::ParameterFile;
    if (std::all_of(arguments.begin(), arguments.end(), IsKeywordArgument)) {
        ReadDefaultParameterFile(run, std::nullopt);
        role = Role::Direction;
    }
    ReadArguments(run, arguments, role);
}

void TraceCommandLineSettings(const CommandLine& commandLine, bool beforeParameterFile) {
    for (const AppliedSetting& applied : commandLine.applied)
        if (applied.file.empty() && applied.beforeParameterFile == beforeParameterFile)
            TraceNote("command line: " + applied.text);
}

std::string HelpText() {
    return std::string(kUsageText) +
           "\n       TAVRO <Param-file> @<batch-file>\n"
           "       tavro --check [<Param-file>] [/KEYWORD=value ...]\n"
           "       tavro --help | --version\n"
           "\n--check    read the parameter file and the settings as a run would, open no\n"
           "           device, and show every setting's value, where it comes from, the\n"
           "           lines of DEVICE= it would open, and the error and exit code a\n"
           "           run would end with\n"
           "\nKeywords, as KEYWORD=value lines of the parameter file or as /KEYWORD=value\n"
           "or -KEYWORD=value arguments.  A keyword may be shortened: a short name means\n"
           "the first keyword, in the order of tavro(1), that begins with it (P= is\n"
           "PACING=, I= is IRQ=); a name that is a whole keyword is that keyword (RET=\n"
           "is RETURNCODES='s own short form, not the start of RETRY=).\n\n" +
           KeywordSummary();
}

}  // namespace tavro
