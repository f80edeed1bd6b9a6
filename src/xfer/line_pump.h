// The receive pump: what the line brings, handed to the terminal's decoder.
//
// The pump is the one place that waits for the converter's bytes.  It reads the
// port into the terminal's held bytes and lets the decoder take a step; when an
// escape sequence needs bytes not yet held, it waits for them as long as the
// decoder says and expires the wait when they do not come.
#pragma once
#include <cstdint>

#include "core/run_state.h"

namespace tavro {

struct Port;
struct Settings;
struct Terminal;

// The terminal's answers as the line carries them: its replies sent a byte at a
// time with the key gap, and the bell's meaning for the transfer in hand.  The
// run owns one for its terminal (AnswerThrough); each transfer sets the direction.
struct ConverterAnswers {
    Port& port;
    const Settings& settings;
    Direction direction = Direction::Upload;
    bool uploadBellSeen = false;   // read and cleared by the typing of a frame
    uint8_t bellCount = 0;         // bells acted on in the run; the tenth is fatal
};

// The terminal's duties go to `answers`, which outlives the terminal's use.
void AnswerThrough(Terminal& terminal, ConverterAnswers& answers);
// The answers the terminal's duties go to.
ConverterAnswers& AnswersOf(Terminal& terminal);
// What the converter's bell calls for: RESET, then ENTER (upload) or REDISPLAY
// (download); the tenth bell of a run ends it.
void AnswerBell(ConverterAnswers& answers);

// Waits up to `seconds` for bytes and applies what is held: at most one run of
// plain characters and one escape sequence; false when nothing (nothing new,
// while the terminal type is learned) arrived in time.  A sequence whose rest has
// not come is waited for only when nothing came before it; otherwise it stays
// held (EscapeWaiting) for the next call to wait for.
bool PumpReceived(Terminal& terminal, uint16_t seconds);
// The same for at most `ticks`: the frame wait's shorter looks at a quiet line.
bool PumpReceivedTicks(Terminal& terminal, uint32_t ticks);

}  // namespace tavro
