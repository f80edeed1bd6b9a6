/*
 * Cuts the DEVICE= list into entries and checks it against the number of lines. ListedEntries does
 * the work and hands a fault back as text; LineEntries wraps it and ends the run instead. An
 * entry's place is fixed by its position before empty ones are dropped, since that is the circuit
 * number.
 */
#include "port/line_entries.h"

#include <algorithm>

#include "core/run_state.h"
#include "core/settings.h"
#include "core/trace.h"

namespace tavro {

namespace {

static_assert(kMostLines == 32, "the message of too many entries names the most lines");

// Empty pieces are kept so that an index is still a place: "a, ,b" gives "a", "" and "b", and a
// trailing comma gives one more empty piece.
std::vector<std::string> Split(const std::string& list) {
    std::vector<std::string> texts;
    size_t start = 0;
    for (;;) {
        size_t comma = list.find(',', start);
        std::string text = list.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        size_t first = text.find_first_not_of(" \t");
        size_t last = text.find_last_not_of(" \t");
        texts.push_back(first == std::string::npos ? std::string() : text.substr(first, last - first + 1));
        if (comma == std::string::npos) return texts;
        start = comma + 1;
    }
}

const char* EntryNoun(const Settings& settings) {
    return settings.portKind == PortKind::Nasi ? "circuits" : "devices";
}

// Several lines need each entry whole and once: a gap or a repeat is a slip that
// would leave a line without its device, or two lines on one.
std::string FaultOfSeveralLines(const std::vector<std::string>& texts) {
    if (texts.size() > static_cast<size_t>(kMostLines))
        return FormatMessage("DEVICE= names %d entries; at most 32 can be lines.", static_cast<int>(texts.size()));
    for (size_t i = 0; i < texts.size(); ++i) {
        if (texts[i].empty()) return FormatMessage("Entry %d of DEVICE= is empty.", static_cast<int>(i) + 1);
        // Only the entries before this one are searched, so a repeat is reported at its second
        // showing; the comparison is by text, after the blanks are trimmed.
        if (std::find(texts.begin(), texts.begin() + static_cast<long>(i), texts[i]) != texts.begin() + static_cast<long>(i))
            return FormatMessage("DEVICE= names %s twice.", EscapedText(texts[i]).c_str());
    }
    return {};
}

}  // namespace

std::vector<LineEntry> ListedEntries(const Settings& settings, std::string& fault) {
    std::vector<LineEntry> entries;
    if (settings.device.empty()) {
        // Without DEVICE= a serial run falls back on PORT=, so 1 gives /dev/ttyS0 and 8 gives
        // /dev/ttyS7; NASI/NCSI and other port numbers give an empty list and no fault.
        bool serial = settings.portKind != PortKind::Nasi;
        if (serial && settings.portNumber >= 1 && settings.portNumber <= 8)
            entries.push_back({0, FormatMessage("/dev/ttyS%d", settings.portNumber - 1)});
        return entries;
    }
    std::vector<std::string> texts = Split(settings.device);
    if (settings.lines > 1 && !(fault = FaultOfSeveralLines(texts)).empty()) return entries;
    if (settings.lines == 1 && texts.size() > static_cast<size_t>(kOneLineEntries)) {
        TraceNote(FormatMessage("DEVICE= names more than 9 %s; those after the ninth are not used",
                                EntryNoun(settings)));
        texts.resize(kOneLineEntries);
    }
    // With one line, "a,,b" gives places 0 and 2. The cut to nine comes earlier, so empty pieces
    // count towards the nine.
    for (size_t i = 0; i < texts.size(); ++i)
        if (!texts[i].empty()) entries.push_back({static_cast<int>(i), texts[i]});
    return entries;
}

std::vector<LineEntry> LineEntries(const Settings& settings) {
    std::string fault;
    std::vector<LineEntry> entries = ListedEntries(settings, fault);
    if (!fault.empty()) FatalError(fault);
    return entries;
}

std::string EntryName(const LineEntry& entry, bool circuit) {
    if (!circuit) return EscapedText(entry.text);
    return FormatMessage("circuit %d (%s)", entry.place, EscapedText(entry.text).c_str());
}

}  // namespace tavro
