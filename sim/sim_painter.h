// The converter's painter: brings the terminal's screen to the 3270 screen that the host
// wrote, in the sequences of one ASCII terminal type. It keeps a model of what the terminal
// shows (cells, cursor, the pending wrap after column 79) and sends only what changes, choosing
// among equivalent encodings with the seeded generator so that the client's parser sees every
// form it must understand.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "sim_rng.h"

namespace hostsim {

inline constexpr int kColumns = 80;
inline constexpr int kRows = 25;  // rows 0..23 host area, row 24 status row
inline constexpr int kCells = kColumns * kRows;

enum class TermType : std::uint8_t { Ftterm, Vt100, Ansi, Tv950, Hydra };

struct Screen {
    std::array<char, kCells> cells;
    int cursor = 0;  // cell index
};

void BlankScreen(Screen& screen);

// What the terminal at the other end shows, as its parser leaves it.
struct TerminalModel {
    std::array<char, kCells> cells;
    int column = 0;
    int row = 0;
    bool justWrapped = false;
    int savedColumn = 0;
    int savedRow = 0;
};

int ModelCursorCell(const TerminalModel& model);

struct PaintFaults {
    double damage = 0;  // per printable character: replaced by another printable
    double lose = 0;    // per printable character: not sent
    double noise = 0;   // per piece: an ignorable sequence goes first
};

struct PaintCounts {
    unsigned long damaged = 0;
    unsigned long lost = 0;
    unsigned long noise = 0;
};

struct Painter {
    TermType type = TermType::Vt100;
    Rng* rng = nullptr;
    PaintFaults faults;
    PaintCounts counts;
    TerminalModel model;
    std::string out;  // bytes for the line, appended
};

void ResetPainter(Painter& painter, TermType type, Rng* rng);

// Changes only (full = false) or clear and repaint (full = true). With exactCursor the cursor
// ends at the target column and row; otherwise an equivalent position (column 80 of the row
// before) may be left as it is.
void PaintScreen(Painter& painter, const Screen& target, bool full, bool exactCursor);
// Changes within the cells from..to - 1 only (what a keystroke can have changed), so that the
// echo of each typed character costs a few cells instead of the whole screen.
void PaintCells(Painter& painter, const Screen& target, int from, int to);
// One character in one cell, then an absolute move home, so that the terminal takes the
// character in before whatever follows removes it.
void PaintCellAlone(Painter& painter, int cell, char ch);
// An ignorable sequence of the terminal type (never changes the model).
void EmitNoise(Painter& painter);
// Raw bytes that the model does not see (bell, queries).
void EmitRaw(Painter& painter, const std::string& bytes);

}  // namespace hostsim
