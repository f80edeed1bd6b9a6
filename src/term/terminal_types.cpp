/*
 * Holds the fixed table of terminal types and looks rows up by code or by the terminal that asks.
 * The rows are static, so pointers and references to them stay good for the whole run.
 */
#include "term/terminal_types.h"

#include "core/settings.h"
#include "term/parsers.h"
#include "term/terminal.h"

namespace tavro {

namespace {

// Row order counts: type learning starts its candidates in this order and settles ties by it.
constexpr std::array<TerminalType, 5> kTerminalTypes{{
    {kFtterm, {"FT", "31"}, "FTTERM/3101", ParseFttermEscape, nullptr, false},
    {kVt100, {"VT", ""}, "VT100", ParseVt100Escape, nullptr, false},
    {kAnsi, {"AN", ""}, "ANSI", ParseVt100Escape, nullptr, true},
    {kTv950, {"TV", ""}, "TV950/PC3270", ParseTv950Escape, HandleTv950Control, false},
    {kHydra, {"HY", ""}, "HYDRA/PCCR", ParseHydraEscape, nullptr, false},
}};

}  // namespace

std::span<const TerminalType> TerminalTypes() { return kTerminalTypes; }

const TerminalType* FindTerminalType(uint8_t code) {
    for (const TerminalType& type : kTerminalTypes)
        if (type.code == code) return &type;
    return nullptr;
}

const TerminalType& TerminalTypeInUse(const Terminal& terminal) {
    if (terminal.type) return *terminal.type;
    const TerminalType* type = FindTerminalType(terminal.settings.termType);
    // The second lookup is dereferenced unchecked, so the kVt100 row must stay in the table.
    return type ? *type : *FindTerminalType(kVt100);
}

std::string_view TermTypeValue(const TerminalType& type) {
    std::string_view name = type.name;
    return name.substr(0, name.find('/'));
}

}  // namespace tavro
