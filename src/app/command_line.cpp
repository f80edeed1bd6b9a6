#include "app/command_line.h"

#include <cctype>
#include <climits>
#include <unistd.h>

#include "app/keywords.h"
#include "app/parameter_file.h"
#include "console/status_screen.h"
#include "core/run_state.h"
#include "core/settings.h"

const char* const kUsageText = "Usage: TAVRO <Param-file> PUT|GET <PC-file> <MF-file> <MF-options>";

CommandLine commandLine;

void ResetCommandLine() { commandLine = CommandLine{}; }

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
bool ReadFromEitherDirectory(const std::vector<std::string>& names) {
    for (const std::string& name : names)
        if (ReadParameterFile(name, false)) return true;
    if (names.front().find('/') != std::string::npos) return false;
    for (const std::string& name : names)
        if (ReadParameterFile(commandLine.programDirectory + name, false)) return true;
    return false;
}

std::string UpperCase(std::string text) {
    for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return text;
}

// The extension this program adds is tried as ".PRM", then as ".prm"; names are
// case-sensitive here, so "site" also finds SITE.PRM.
bool ReadNamedParameterFile(const std::string& argument) {
    std::vector<std::string> names{argument};
    if (argument.find('.') == std::string::npos) {
        names = {argument + ".PRM", argument + ".prm"};
        std::string upper = UpperCase(argument) + ".PRM";
        if (upper != names.front()) names.push_back(upper);
    }
    for (const std::string& name : names) CheckRoom(name, kPathRoom, "Param-file");
    return ReadFromEitherDirectory(names);
}

bool ReadDefaultParameterFile() { return ReadFromEitherDirectory({"TAVRO.PRM", "tavro.prm"}); }

void TakeDirection(const std::string& argument, bool defaultFileUsed) {
    char first = argument.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(argument[0])));
    if (first == 'P' || first == 'S') {
        transferJob.direction = Direction::Upload;
    } else if (first == 'G' || first == 'R') {
        transferJob.direction = Direction::Download;
    } else if (first == '@') {
        runState.batchMode = true;
        StoreText(commandLine.batchFile, std::string_view(argument).substr(1), kPathRoom, "BATCH file");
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

void ParseCommandLine(const std::vector<std::string>& arguments) {
    Role role = Role::ParameterFile;
    bool defaultFileUsed = false;
    for (const std::string& argument : arguments) {
        if (IsKeywordArgument(argument)) {
            ApplyKeywordLine(std::string_view(argument).substr(1), false, 0);
            continue;
        }
        switch (role) {
            case Role::ParameterFile:
                role = Role::Direction;
                if (ReadNamedParameterFile(argument)) break;
                if (!ReadDefaultParameterFile()) FatalError("Default parameter file (TAVRO.PRM) not found.");
                defaultFileUsed = true;
                [[fallthrough]];
            case Role::Direction:
                TakeDirection(argument, defaultFileUsed);
                role = Role::PcFile;
                break;
            case Role::PcFile:
                // In batch mode every batch line replaces the files: these have no effect.
                if (!runState.batchMode) StoreText(transferJob.pcFile, argument, kPathRoom, "PC-file");
                role = Role::MainframeFile;
                break;
            case Role::MainframeFile:
                if (!runState.batchMode) StoreText(transferJob.mfSpec, transferJob.mfSpec + " " + argument, kTextRoom, "MF-file");
                break;
        }
    }
    if (!runState.batchMode && (transferJob.pcFile.empty() || transferJob.mfSpec.empty())) FatalError(kUsageText);
    ShowSettings();
}

std::string HelpText() {
    return std::string(kUsageText) +
           "\n       TAVRO <Param-file> @<batch-file>\n"
           "\nKeywords, as KEYWORD=value lines of the parameter file or as /KEYWORD=value\n"
           "or -KEYWORD=value arguments; a keyword may be shortened: the first keyword in\n"
           "the order below that begins with the shortened name is the one set:\n\n" +
           KeywordSummary();
}
