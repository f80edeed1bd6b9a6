// The receive pump: what the line brings, handed to the terminal's decoder.
//
// The pump is the one place that waits for the converter's bytes.  It reads the
// port into the terminal's held bytes and lets the decoder take a step; when an
// escape sequence needs bytes not yet held, it waits for them as long as the
// decoder says and expires the wait when they do not come.
#pragma once
#include <cstdint>

struct Terminal;

// Waits up to `seconds` for bytes and applies what is held: at most one run of
// plain characters and one escape sequence; false when nothing (nothing new,
// while the terminal type is learned) arrived in time.
bool PumpReceived(Terminal& terminal, uint16_t seconds);
