// The keyword table and the application of one KEYWORD=value text to Settings.
// A name selects the entry it equals, else the first entry it begins, so the
// order of the table decides what abbreviations mean.
#pragma once
#include <array>
#include <string>
#include <string_view>

namespace tavro {

struct NumberRange;
struct Console;
struct RunState;
struct Settings;
struct Terminal;

// What keyword lines change: the settings, and the terminal, whose WATCH= mirror
// starts as soon as the keyword is read; the run state, which keeps the advice
// an unknown keyword earns; and the console, whose banner VIDEO= redraws.
struct KeywordTarget {
    Settings& settings;
    Terminal& terminal;
    RunState& runState;
    Console& console;
    std::string_view file = {};   // the parameter file the lines come from; empty for the command line
};

struct KeywordUse {
    Settings& settings;
    Terminal& terminal;
    Console& console;
    std::string_view keyword;   // the entry selected, with its "="
    int lineNumber;             // of the parameter file; 0 for the command line
};

using KeywordHandler = void (*)(std::string_view value, const KeywordUse& use);

// What the aliases of one setting share.
// Its --help line names its facts rather than repeating them: {default} is the
// built-in value (valueText of the default Settings, or defaultText where --help
// says it in fewer words), {range} and {range2} the ranges core/settings.h
// writes once, {most} the top of the first.
struct KeywordSetting {
    std::string_view keyword;                    // the one of them --check shows it under
    std::string_view summary;                    // its --help line
    std::string (*valueText)(const Settings&);   // the value in force, as --check shows it
    bool dosOnly = false;                        // accepted from DOS parameter files; changes nothing on the line
    // For a setting that some values leave as it was (NETWORK= of a letter that
    // names no driver): true for such a value, so that --check can say so.
    bool (*changesNothing)(std::string_view value) = nullptr;
    const NumberRange* range = nullptr;
    const NumberRange* range2 = nullptr;
    std::string (*defaultText)(const Settings&) = nullptr;
};

struct KeywordEntry {
    std::string_view keyword;          // with its "="
    KeywordHandler apply;
    const KeywordSetting* setting;     // entries sharing a setting are aliases
};

constexpr size_t kKeywordCount = 72;
extern const std::array<KeywordEntry, kKeywordCount> keywordTable;

// The entry a name selects (compared without regard to case), or nullptr.
const KeywordEntry* SelectKeyword(std::string_view name);

// The entry whose name is nearest to a name that selects none, when one is near
// enough to be a slip of the keyboard; nullptr otherwise.
const KeywordEntry* NearestKeyword(std::string_view name);

// Applies one parameter-file line or the text after a "/" or "-" argument.  With echo
// on, the line only goes into the trace.  Ends the run through FatalError on a bad line,
// naming the nearest keyword as advice when the name selects none.  The entry the line
// selected; nullptr for a blank line, a comment or a line without "=".
const KeywordEntry* ApplyKeywordLine(const KeywordTarget& target, std::string_view text, bool echo, int lineNumber);

// True for the entry that comes first in the table among its setting's aliases.
bool IsFirstOfItsSetting(const KeywordEntry& entry);

// The alias group an entry belongs to, in table order: "BLK=, BLOCKSIZE=, FRAMESIZE=".
std::string AliasNames(const KeywordEntry& entry);

// Over the settings that only mattered on DOS hardware, in --help and --check.
constexpr std::string_view kDosOnlyHeading = "Accepted from DOS parameter files; they change nothing on the line:";

// One line per setting for --help: its keywords and what it sets, the DOS-only
// settings under a heading of their own.
std::string KeywordSummary();

}  // namespace tavro
