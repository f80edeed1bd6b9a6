// Code page 437 glyphs as Unicode, for showing the console grid on a terminal.
#pragma once
#include <cstdint>

namespace tavro {

// The Unicode character of a CP437 code; code 0 shows as a space.
char32_t Cp437ToUnicode(uint8_t code);
// A plain ASCII stand-in, for terminals whose locale cannot show Unicode.
char Cp437ToAscii(uint8_t code);

}  // namespace tavro
