// TERMTYPE=AUTO: the terminal type learned from what the converter sends.
//
// From the first host command on, every row of the terminal type table reads the
// converter's bytes on a type reading of its own.  A type that leaves clearly
// more escape sequences unknown than the best drops out at once; at a frame wait,
// the types whose reading shows the awaited frame stay, those with the fewest
// unknown sequences, and the others drop out.  Meanwhile the host screen is the
// reading of the best type left (the fewest unknown sequences, the first in table
// order), and what that reading owes the converter (FTTERM/3101's reports, the
// bell rule) is done as it falls due.  When one type is left it is the terminal's
// type for the rest of the run.  Types that read the bytes alike so far (VT100
// and ANSI until an erase of the screen tells them apart) stay in together, the
// first of them on the screen, until the bytes part them.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "term/host_screen.h"
#include "term/type_reading.h"

namespace tavro {

struct Terminal;

struct TypeLearning {
    std::vector<std::unique_ptr<TypeReading>> candidates;   // still in the running, in table order
    uint32_t escapes = 0;                                       // ESC bytes received since the learning began
    uint64_t answeredThrough = 0;                               // stream position up to which answers were given
};

constexpr char kTermTypeUndecided[] =
    "TERMTYPE=AUTO cannot tell the terminal type from the converter's output: name it with TERMTYPE=.";

// Under TERMTYPE=AUTO, before the first host command: every type starts reading.
void StartTypeLearning(Terminal& terminal);
// True until the first frame has been judged while the readings still differ:
// the type is in doubt (readings all alike leave the type out of question).
bool TermTypeUndecided(const Terminal& terminal);
// While the type is learned, after the pump has added bytes to those held from
// `before` on: every reading takes them in and the best one is shown.
void LearnFromHeld(Terminal& terminal, uint16_t before);
// At a frame wait, after each pump: when a reading shows the awaited frame, the
// readings that do not drop out.  Two readings that both show it but differ ends
// the run on the first frame, since no rule can pick one.
void JudgeLearnedReadings(Terminal& terminal, const std::function<bool(const HostScreen&)>& showsAwaited);
// A mark the transfer puts on the host screen (the X-clock cell blanked, a stale
// frame marked): it goes into every reading.
void PutHostCell(Terminal& terminal, uint16_t cell, uint8_t ch);
// For stderr at the end of the run: the type TERMTYPE=AUTO took; empty when none.
std::string TermTypeLearnedLine(const Terminal& terminal);

}  // namespace tavro
