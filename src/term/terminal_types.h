// The terminal types the converter can be set to, one row each: the TERMTYPE=
// values that choose it, the name on the status display, its escape parser and
// what else sets it apart.  A new type is one row and one parser file.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string_view>

#include "core/settings.h"

namespace tavro {

struct Settings;
struct Terminal;


struct TerminalType {
    TermType code;                             // as kept in settings.termType
    std::array<std::string_view, 2> choices;   // TERMTYPE= values beginning so choose it; "" for none
    const char* name;                          // the SETTINGS box's "Term type"
    void (*parseEscape)(Terminal& terminal);   // the receive buffer holds ESC and at least one more byte
    // Control characters the plain rules leave; nullptr: dropped.
    void (*passOnControl)(Terminal& terminal, uint8_t c);
    bool eraseMovesHome;                       // erasing the whole screen also homes the cursor
};

std::span<const TerminalType> TerminalTypes();
// The row of a code; nullptr for a code that no row has.
const TerminalType* FindTerminalType(uint8_t code);
// The terminal's own type when it has one (a type reading's, or the one
// TERMTYPE=AUTO learned), else the row of its settings' termType; VT100's, the
// default, for a code that no row has (TERMTYPE=AUTO before it has learned).
const TerminalType& TerminalTypeInUse(const Terminal& terminal);
// The TERMTYPE= value that names the type: its name up to a "/" (TV950 for TV950/PC3270).
std::string_view TermTypeValue(const TerminalType& type);

}  // namespace tavro
