// The escape parsers of the five terminal types, the entries of their rows in
// the terminal type table.
#pragma once
#include <cstdint>
#include <span>

#include "term/escape_wait.h"
#include "term/terminal_types.h"

namespace tavro {

void ParseVt100Escape(Terminal& terminal);    // VT100 and ANSI
void ParseFttermEscape(Terminal& terminal);   // FTTERM/3101
void ParseTv950Escape(Terminal& terminal);    // TV950/PC3270
void ParseHydraEscape(Terminal& terminal);    // HYDRA/PCCR
// TV950/PC3270 control characters that the plain-character rules pass on.
void HandleTv950Control(Terminal& terminal, uint8_t c);

// A control sequence ESC [ of VT100 and ANSI.
struct CsiParams {
    int16_t values[10];
    uint8_t count;
    uint8_t final;
};
constexpr uint8_t kMaxCsiParams = 10;

// Reads parameters and final character from index 2 on; false when the
// sequence is cut short, over-long or has too many parameters.
bool ParseCsiParams(Terminal& terminal, CsiParams& params);
// Skips ESC [ ? and its digits and semicolons, at most 26 bytes in all.
void SkipPrivateParams(Terminal& terminal);

// The escape tables, for checks of their rows.
std::span<const EscapeRow> Vt100EscapeTable();
std::span<const EscapeRow> FttermEscapeTable();
std::span<const EscapeRow> Tv950EscapeTable();
std::span<const EscapeRow> HydraEscapeTable();

}  // namespace tavro
