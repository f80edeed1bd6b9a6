#include "app/settings_check.h"

#include <algorithm>
#include <vector>

#include "app/keywords.h"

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

std::string SettingLine(const KeywordEntry& entry, const SettingsCheck& check) {
    std::string line = std::string(entry.setting->keyword) + EscapedText(entry.setting->valueText(check.settings));
    line.resize(std::max(line.size() + 2, kOriginColumn), ' ');
    return line + EscapedText(OriginOf(*entry.setting, check.commandLine)) + "\n";
}

}  // namespace

std::string SettingsCheckReport(const SettingsCheck& check) {
    std::string report = "Parameter file: " +
                         (check.commandLine.parameterFileRead ? EscapedText(check.commandLine.parameterFile)
                                                              : std::string("(none read)")) +
                         "\n\n";
    std::string dosLines;
    for (const KeywordEntry& entry : keywordTable)
        if (IsFirstOfItsSetting(entry)) (entry.setting->dosOnly ? dosLines : report) += SettingLine(entry, check);
    report += "\n" + std::string(kDosOnlyHeading) + "\n" + dosLines + "\n";
    if (!check.error) return report + "No error: a run would go on to open the line.\n";
    report += "Error: " + EscapedText(*check.error) + "\n";
    report += StderrLines(check.runState.systemReasons) + StderrLines(check.runState.advice);
    return report + "Exit code: " + std::to_string(check.exitCode) + "\n";
}
