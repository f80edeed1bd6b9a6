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

// The last text that selected one of the setting's keywords gave its value.
std::string OriginOf(const KeywordSetting& setting, const CommandLine& commandLine) {
    const AppliedSetting* last = nullptr;
    for (const AppliedSetting& applied : commandLine.applied)
        if (applied.entry->setting == &setting) last = &applied;
    if (!last) return "built-in default";
    if (last->file.empty()) return "command line: " + last->text;
    return last->file + ":" + std::to_string(last->lineNumber) + ": " + WithoutLeadingBlanks(last->text);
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
