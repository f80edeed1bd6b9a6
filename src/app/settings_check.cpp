#include "app/settings_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "app/batch_file.h"
#include "app/keywords.h"
#include "app/run.h"
#include "port/line_entries.h"
#include "term/terminal_types.h"

namespace tavro {

namespace {

// The values stand in one column, the origins in the next, as far as the values allow.
constexpr size_t kOriginColumn = 40;

std::string WithoutLeadingBlanks(const std::string& text) {
    size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) < 0x21) ++start;
    return text.substr(start);
}

std::string WhereWritten(const AppliedSetting& applied) {
    if (applied.file.empty()) return "command line: " + applied.text;
    return applied.file + ":" + std::to_string(applied.lineNumber) + ": " + WithoutLeadingBlanks(applied.text);
}

bool ChangedNothing(const KeywordSetting& setting, const AppliedSetting& applied) {
    size_t equals = applied.text.find('=');
    return setting.changesNothing && equals != std::string::npos &&
           setting.changesNothing(std::string_view(applied.text).substr(equals + 1));
}

// The last text that selected one of the setting's keywords and changed it gave its
// value; texts after it that changed nothing are named as such.
std::string OriginOf(const KeywordSetting& setting, const CommandLine& commandLine) {
    std::string origin = "built-in default";
    for (const AppliedSetting& applied : commandLine.applied) {
        if (applied.entry->setting != &setting) continue;
        if (ChangedNothing(setting, applied)) origin += "; " + WhereWritten(applied) + " changes nothing";
        else origin = WhereWritten(applied);
    }
    return origin;
}

bool BeginsNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(text[i])) != std::toupper(static_cast<unsigned char>(prefix[i])))
            return false;
    return true;
}

bool NamesATerminalType(std::string_view value) {
    if (BeginsNoCase(value, "AU")) return true;
    for (const TerminalType& type : TerminalTypes())
        for (std::string_view choice : type.choices)
            if (!choice.empty() && BeginsNoCase(value, choice)) return true;
    return false;
}

// The settings whose value a run may read as another than the one written: a
// TERMTYPE= that names no type leaves the type as it was; BITS= and BAUD= are read
// from their first characters.  A written value that the value in force begins with
// (7E for 7E1, 96 for 9600) is the same value.
bool RunUsesAnotherValue(std::string_view keyword, std::string_view written, std::string_view inForce) {
    if (keyword == "TERMTYPE=") return !NamesATerminalType(written);
    if (keyword == "BITS=" || keyword == "BAUD=") return !BeginsNoCase(inForce, written);
    return false;
}

const AppliedSetting* LastApplied(const KeywordSetting& setting, const CommandLine& commandLine) {
    const AppliedSetting* last = nullptr;
    for (const AppliedSetting& applied : commandLine.applied)
        if (applied.entry->setting == &setting) last = &applied;
    return last;
}

std::string SettingLine(const KeywordEntry& entry, const SettingsCheck& check) {
    std::string inForce = entry.setting->valueText(check.settings);
    std::string line = std::string(entry.setting->keyword) + EscapedText(inForce);
    line.resize(std::max(line.size() + 2, kOriginColumn), ' ');
    line += EscapedText(OriginOf(*entry.setting, check.commandLine));
    if (const AppliedSetting* last = LastApplied(*entry.setting, check.commandLine)) {
        std::string_view written = std::string_view(last->text).substr(last->text.find('=') + 1);
        if (RunUsesAnotherValue(entry.setting->keyword, written, inForce))
            line += " (a run uses " + EscapedText(inForce) + ", not " + EscapedText(written) + ")";
    }
    return line + "\n";
}

[[noreturn]] void FailCheckedPcFile(Run& run, const std::string& pcFile, const char* message) {
    NoteSystemReason(run.runState, pcFile + ": " + std::strerror(errno));
    FatalError(message);
}

// Opened without waiting, as a run opens it, and closed again.
void CheckSendFile(Run& run, const std::string& pcFile) {
    int fd = open(pcFile.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) FailCheckedPcFile(run, pcFile, "Can't open PC file for input.");
    close(fd);
}

// What a run refuses before it writes: a directory, a file the user may not write,
// a new file in a directory the user may not write.
void CheckReceiveFile(Run& run, const std::string& pcFile) {
    constexpr const char* kCantOpenOutput = "Can't open PC file for output.";
    struct stat status {};
    if (stat(pcFile.c_str(), &status) == 0) {
        if (S_ISDIR(status.st_mode)) {
            errno = EISDIR;
            FailCheckedPcFile(run, pcFile, kCantOpenOutput);
        }
        if (access(pcFile.c_str(), W_OK) != 0) FailCheckedPcFile(run, pcFile, kCantOpenOutput);
        return;
    }
    if (errno != ENOENT) FailCheckedPcFile(run, pcFile, kCantOpenOutput);
    std::string directory = std::filesystem::path(pcFile).parent_path().string();
    if (access(directory.empty() ? "." : directory.c_str(), W_OK) != 0) FailCheckedPcFile(run, pcFile, kCantOpenOutput);
}

void CheckJob(Run& run, const TransferJob& job) {
    if (job.direction == Direction::Upload) CheckSendFile(run, job.pcFile);
    else CheckReceiveFile(run, job.pcFile);
}

// The lines a run would open: each entry of DEVICE= it may take, and how many
// lines those make.  A fault of the list is the run's error, named below.
std::string LinesReport(const Settings& settings) {
    std::string fault;
    std::vector<LineEntry> entries = ListedEntries(settings, fault);
    bool circuits = settings.portKind == PortKind::Nasi;
    if (!fault.empty()) return "Lines: none; " + fault + "\n";
    if (entries.empty())
        return circuits ? "Line: none; DEVICE= names no circuit\n" : "Line: none; neither DEVICE= nor PORT= names a device\n";
    if (settings.lines == 1) {
        if (entries.size() == 1) return "Line: " + EntryName(entries[0], circuits) + "\n";
        std::string listed = circuits ? "Line: the first of these circuits that answers:\n"
                                      : "Line: the first of these devices that opens:\n";
        for (const LineEntry& entry : entries) listed += "  " + EntryName(entry, circuits) + "\n";
        return listed;
    }
    int lines = std::min<int>(settings.lines, static_cast<int>(entries.size()));
    std::string fewer = lines < settings.lines ? FormatMessage(", not the %d of LINES=", settings.lines) : "";
    if (circuits) {
        std::string listed = FormatMessage("Lines: up to %d%s, each circuit that answers, tried in turn:\n", lines,
                                           fewer.c_str());
        for (const LineEntry& entry : entries) listed += "  " + EntryName(entry, circuits) + "\n";
        return listed;
    }
    std::string listed = FormatMessage("Lines: %d%s, one a device:\n", lines, fewer.c_str());
    for (int k = 0; k < lines; ++k)
        listed += FormatMessage("  line %d: ", k + 1) + EntryName(entries[static_cast<size_t>(k)], false) + "\n";
    for (size_t k = static_cast<size_t>(lines); k < entries.size(); ++k)
        listed += "  not used: " + EntryName(entries[k], false) + "\n";
    return listed;
}

}  // namespace

void CheckLines(const Settings& settings) { LineEntries(settings); }

void CheckTransferJobs(Run& run) {
    if (run.runState.batchMode) {
        OpenBatchFile(run);
        TransferJob job;
        while (NextTransferJob(run, job)) CheckJob(run, job);
        return;
    }
    const TransferJob& job = run.commandLine.job;
    if (job.pcFile.empty() && job.mfSpec.empty()) return;
    if (job.pcFile.empty() || job.mfSpec.empty()) FatalError(kUsageText);
    CheckJob(run, job);
}

std::string SettingsCheckReport(const SettingsCheck& check) {
    std::string report = "Parameter file: " +
                         (check.commandLine.parameterFileRead ? EscapedText(check.commandLine.parameterFile)
                                                              : std::string("(none read)")) +
                         "\n\n";
    std::string dosLines;
    for (const KeywordEntry& entry : keywordTable)
        if (IsFirstOfItsSetting(entry)) (entry.setting->dosOnly ? dosLines : report) += SettingLine(entry, check);
    report += "\n" + std::string(kDosOnlyHeading) + "\n" + dosLines + "\n" + LinesReport(check.settings) + "\n";
    if (!check.error) return report + "No error: a run would go on to open the line.\n";
    report += "Error: " + EscapedText(*check.error) + "\n";
    report += StderrLines(check.runState.systemReasons) + StderrLines(check.runState.advice);
    return report + "Exit code: " + std::to_string(check.exitCode) + "\n";
}

}  // namespace tavro
