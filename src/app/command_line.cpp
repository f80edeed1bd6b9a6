#include "app/command_line.h"

#include <cctype>
#include <climits>
#include <unistd.h>

#include "app/keywords.h"
#include "app/parameter_file.h"
#include "app/run.h"
#include "console/status_screen.h"
#include "core/run_state.h"
#include "core/settings.h"

const char* const kUsageText = "Usage: TAVRO <Param-file> PUT|GET <PC-file> <MF-file> <MF-options>";

std::string ExecutableDirectory() {
    char path[PATH_MAX];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) return {};
    std::string directory(path, static_cast<size_t>(length));
    size_t slash = directory.rfind('/');
    return slash == std::string::npos ? std::string{} : directory.substr(0, slash + 1);
}

namespace {

enum class Role { ParameterFile, Direction, PcFile, MainframeFile };

// A name read as written, then with the program's directory in front when it
// names no directory of its own.
bool ReadFromEitherDirectory(Run& run, const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (ReadParameterFile(run, name, false)) return true;
    if (names.front().find('/') != std::string::npos) return false;
    for (const std::string& name : names)
        if (ReadParameterFile(run, run.commandLine.programDirectory + name, false)) return true;
    return false;
}

std::string UpperCase(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// The extension this program adds is tried as ".PRM", then as ".prm"; names are
// case-sensitive here, so "site" also finds SITE.PRM.
bool ReadNamedParameterFile(Run& run, const std::string& argument) {
    std::vector<std::string> names{argument};
    if (argument.find('.') == std::string::npos) {
        names = {argument + ".PRM", argument + ".prm"};
        std::string upper = UpperCase(argument) + ".PRM";
        if (upper != names.front()) names.push_back(upper);
    }
    for (const std::string& name : names) CheckRoom(name, kPathRoom, "Param-file");
    return ReadFromEitherDirectory(run, names);
}

bool ReadDefaultParameterFile(Run& run) { return ReadFromEitherDirectory(run, {"TAVRO.PRM", "tavro.prm"}); }

void TakeDirection(Run& run, const std::string& argument, bool defaultFileUsed) {
    char first = argument.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(argument[0])));
    if (first == 'P' || first == 'S') {
        run.commandLine.job.direction = Direction::Upload;
    } else if (first == 'G' || first == 'R') {
        run.commandLine.job.direction = Direction::Download;
    } else if (first == '@') {
        run.runState.batchMode = true;
        StoreText(run.commandLine.batchFile, std::string_view(argument).substr(1), kPathRoom, "BATCH file");
    } else if (defaultFileUsed) {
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

}  // namespace

void ParseCommandLine(Run& run, const std::vector<std::string>& arguments) {
    TransferJob& job = run.commandLine.job;
    bool batchMode = false;
    Role role = Role::ParameterFile;
    bool defaultFileUsed = false;
    for (const std::string& argument : arguments) {
        if (IsKeywordArgument(argument)) {
            ApplyKeywordLine(KeywordTarget{run.settings, run.terminal}, std::string_view(argument).substr(1), false, 0);
            continue;
        }
        switch (role) {
            case Role::ParameterFile:
                role = Role::Direction;
                if (ReadNamedParameterFile(run, argument)) break;
                if (!ReadDefaultParameterFile(run)) FatalError("Default parameter file (TAVRO.PRM) not found.");
                defaultFileUsed = true;
                [[fallthrough]];
            case Role::Direction:
                TakeDirection(run, argument, defaultFileUsed);
                batchMode = run.runState.batchMode;
                role = Role::PcFile;
                break;
            case Role::PcFile:
                // In batch mode every batch line replaces the files: these have no effect.
                if (!batchMode) StoreText(job.pcFile, argument, kPathRoom, "PC-file");
                role = Role::MainframeFile;
                break;
            case Role::MainframeFile:
                if (!batchMode) StoreText(job.mfSpec, job.mfSpec + " " + argument, kTextRoom, "MF-file");
                break;
        }
    }
    if (!batchMode && (job.pcFile.empty() || job.mfSpec.empty())) FatalError(kUsageText);
    ShowSettings(run.settings);
}

std::string HelpText() {
    return std::string(kUsageText) +
           "\n       TAVRO <Param-file> @<batch-file>\n"
           "\nKeywords, as KEYWORD=value lines of the parameter file or as /KEYWORD=value\n"
           "or -KEYWORD=value arguments; a keyword may be shortened: the first keyword in\n"
           "the order below that begins with the shortened name is the one set:\n\n" +
           KeywordSummary();
}
