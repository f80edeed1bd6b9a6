// How well each terminal type reads the converter's bytes, and when one reads
// them clearly better than the others.
//
// Every row of the terminal type table reads a copy of the bytes on a type
// reading of its own; what counts is how many escape sequences its parser did not
// understand (an unknown second byte, control sequence or count), out of the
// ESC bytes in the stream, which are the same for every type.  Plain
// characters tell nothing: every type prints them alike.  Where the screen the
// run waits for is known, a type whose reading shows it fits better than one
// whose reading does not.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "term/host_screen.h"
#include "term/type_reading.h"
#include "term/terminal_types.h"

namespace tavro {

// No type is judged on fewer escape sequences than this.
constexpr uint32_t kLeastEvidence = 8;
// A type reads clearly worse than another when it leaves at least this many more
// sequences unknown, and at least one in kMarginShare of all of them.
constexpr uint32_t kLeastMargin = 4;
constexpr uint32_t kMarginShare = 5;
// A type fits at all when it leaves at most one sequence in kFitShare unknown
// (converters send sequences that no type knows, and mean nothing by them).
constexpr uint32_t kFitShare = 4;

struct TypeScore {
    const TerminalType* type;
    uint32_t unknown;     // sequences its parser did not understand
    bool showsAwaited;    // its reading shows the frame the run waits for
};

uint32_t EscapesIn(std::span<const uint8_t> bytes);

// True when a reading that left `unknown` sequences unknown is clearly worse
// than one that left `best`, out of `escapes`.
bool ClearlyWorse(uint32_t unknown, uint32_t best, uint32_t escapes);

// Every type's reading of the bytes from a blank screen, with the settings of
// `terminal`; showsAwaited is false.
std::vector<TypeScore> ScoreTypes(const Terminal& terminal, std::span<const uint8_t> bytes);

// The types that fit the converter's output clearly better than `configured`:
// those whose reading shows the awaited frame when the configured type's does
// not (the fewest unknown sequences among them); else, when the configured type
// reads clearly worse than the best one and the best one fits, every type that
// reads not clearly worse than the best.  Empty when that cannot be said: no
// hint is better than a false one.
std::vector<const TerminalType*> BetterFits(std::span<const TypeScore> scores, uint32_t escapes,
                                            const TerminalType& configured);

// "TV950/PC3270", "VT100 or ANSI", "FTTERM/3101, VT100 and ANSI".
std::string TypeNames(std::span<const TerminalType* const> types, const char* conjunction = "or");

// A frame wait of the terminal has run out of time under a TERMTYPE= the
// converter's output may not fit.  Scores the last bytes received, and the bytes
// since the wait began from the terminal as it stood then (`waitStart`), and when
// other types fit clearly better, says so in the trace and on stderr at the end
// of the run.
void NoteTermTypeHint(Terminal& terminal, const TerminalSnapshot& waitStart,
                      const std::function<bool(const HostScreen&)>& showsAwaited);

}  // namespace tavro
