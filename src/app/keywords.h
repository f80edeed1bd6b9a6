// The keyword table and the application of one KEYWORD=value text to Settings.
// A name selects the entry it equals, else the first entry it begins, so the
// order of the table decides what abbreviations mean.
#pragma once
#include <array>
#include <string>
#include <string_view>

struct Settings;
struct Terminal;

// What keyword lines change: the settings, and the terminal, whose WATCH= mirror
// starts as soon as the keyword is read.
struct KeywordTarget {
    Settings& settings;
    Terminal& terminal;
};

struct KeywordUse {
    Settings& settings;
    Terminal& terminal;
    std::string_view keyword;   // the entry selected, with its "="
    int lineNumber;             // of the parameter file; 0 for the command line
};

using KeywordHandler = void (*)(std::string_view value, const KeywordUse& use);

struct KeywordEntry {
    std::string_view keyword;   // with its "="
    KeywordHandler apply;       // entries sharing a handler are aliases
    std::string_view summary;   // one line of --help
};

constexpr size_t kKeywordCount = 68;
extern const std::array<KeywordEntry, kKeywordCount> keywordTable;

// The entry a name selects (compared without regard to case), or nullptr.
const KeywordEntry* SelectKeyword(std::string_view name);

// Applies one parameter-file line or the text after a "/" or "-" argument.  With echo
// on, the line only goes into the trace.  Ends the run through FatalError on a bad line.
void ApplyKeywordLine(const KeywordTarget& target, std::string_view text, bool echo, int lineNumber);

// One line per keyword for --help: the keyword, what it sets, and its aliases.
std::string KeywordSummary();
