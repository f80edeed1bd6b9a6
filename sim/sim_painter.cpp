#include "sim_painter.h"

#include <string_view>

#include "sim_term_codes.h"

namespace hostsim {
namespace {

constexpr char kEsc = '\x1b';
constexpr int kLastCell = kCells - 1;
// Longest run of single-step moves that the painter sends instead of an absolute move.
constexpr int kMaxSteps = 6;

int CellOf(int column, int row) {
    const auto cell = static_cast<std::uint16_t>(row * kColumns + column);
    return cell > kLastCell ? kLastCell : cell;
}

unsigned Chance(Painter& p, unsigned n) { return RandomBelow(*p.rng, n); }

const TermCodes& Codes(const Painter& p) { return CodesOf(p.type); }

// One of the forms, at random; empty when the type has none.
template <std::size_t N>
std::string_view PickForm(Painter& p, const std::array<std::string_view, N>& forms) {
    std::size_t count = 0;
    while (count < N && !forms[count].empty()) ++count;
    return count == 0 ? std::string_view() : forms[Chance(p, static_cast<unsigned>(count))];
}

void Piece(Painter& p, std::string_view bytes) {
    if (RandomChance(*p.rng, p.faults.noise)) EmitNoise(p);
    p.out += bytes;
}

std::string Addressed(char lead, char second, int row, int column) {
    return {lead, second, static_cast<char>(row + 32), static_cast<char>(column + 32)};
}

// ---- model operations: what the terminal's parser does with what is sent ----

void ModelPrint(TerminalModel& m, char ch) {
    m.justWrapped = false;
    if (m.column == kColumns) {
        m.column = 0;
        ++m.row;
        m.justWrapped = true;
    }
    m.cells[CellOf(m.column, m.row)] = ch;
    ++m.column;
}

void ModelClearFrom(TerminalModel& m, int from, int to) {
    for (int i = from; i <= to && i <= kLastCell; ++i) m.cells[i] = ' ';
}

void ModelClearToEndOfLine(TerminalModel& m) {
    if (m.column < 0 || m.column >= kColumns) return;
    const int from = CellOf(m.column, m.row);
    ModelClearFrom(m, from, from + (kColumns - m.column) - 1);
}

// ---- encodings of single operations ----

std::string VtCountVaried(Painter& p, char final, int n) {
    if (n == 1) {
        static constexpr std::string_view forms[] = {"", "1", "0", "01"};
        return std::string("\x1b[") + std::string(forms[Chance(p, 4)]) + final;
    }
    return (Chance(p, 4) == 0 ? "\x1b[0" : "\x1b[") + std::to_string(n) + final;
}

void EmitAbsolute(Painter& p, int column, int row) {
    const TermCodes& codes = Codes(p);
    if (codes.csi) {
        const char final = Chance(p, 4) == 0 ? 'f' : 'H';
        std::string seq = "\x1b[";
        switch (Chance(p, 4)) {
            case 0:  // shortest form: parameters of 1 left out
                if (row > 0) seq += std::to_string(row + 1);
                if (column > 0) seq += ";" + std::to_string(column + 1);
                break;
            case 1:  // leading zeros
                seq += "00" + std::to_string(row + 1) + ";0" + std::to_string(column + 1);
                break;
            case 2:  // 0 stands for 1
                seq += (row == 0 ? std::string("0") : std::to_string(row + 1)) + ";" +
                       (column == 0 ? std::string("0") : std::to_string(column + 1));
                break;
            default:
                seq += std::to_string(row + 1) + ";" + std::to_string(column + 1);
                break;
        }
        Piece(p, seq + final);
    } else if (codes.lineAndColumn && p.model.row != row && Chance(p, 4) == 0) {
        Piece(p, std::string{kEsc, '[', static_cast<char>(row + 32)});
        Piece(p, std::string{kEsc, ']', static_cast<char>(column + 32)});
    } else {
        const char lead = codes.addressLeads[Chance(p, static_cast<unsigned>(codes.addressLeads.size()))];
        Piece(p, Addressed(kEsc, lead, row, column));
    }
    p.model.column = column;
    p.model.row = row;
}

void EmitSteps(Painter& p, const std::array<std::string_view, 2>& forms, int n) {
    for (int i = 0; i < n; ++i) Piece(p, PickForm(p, forms));
}

// Single steps or counted moves; false when this type has no short form for the distance.
bool EmitVertical(Painter& p, int dr) {
    if (dr == 0) return true;
    const TermCodes& codes = Codes(p);
    const int n = dr < 0 ? -dr : dr;
    const auto& steps = dr < 0 ? codes.up : codes.down;
    const bool stepsFit = n <= kMaxSteps && !steps[0].empty();
    if (codes.csi && !(stepsFit && Chance(p, 2))) {
        Piece(p, VtCountVaried(p, dr < 0 ? 'A' : 'B', n));
    } else if (codes.lineAndColumn && !(stepsFit && Chance(p, 3) != 0)) {
        Piece(p, std::string{kEsc, '[', static_cast<char>(p.model.row + dr + 32)});
    } else if (stepsFit) {
        EmitSteps(p, steps, n);
    } else {
        return false;
    }
    p.model.row += dr;
    return true;
}

bool EmitHorizontal(Painter& p, int dc) {
    if (dc == 0) return true;
    const TermCodes& codes = Codes(p);
    const int n = dc < 0 ? -dc : dc;
    const auto& steps = dc < 0 ? codes.left : codes.right;
    const bool stepsFit = n <= kMaxSteps && !steps[0].empty();
    if (dc < 0 && n <= kMaxSteps && Chance(p, 3) == 0) {
        for (int i = 0; i < n; ++i) Piece(p, "\b");
    } else if (codes.csi) {
        Piece(p, VtCountVaried(p, dc < 0 ? 'D' : 'C', n));
    } else if (codes.lineAndColumn && !(stepsFit && Chance(p, 3) != 0)) {
        Piece(p, std::string{kEsc, ']', static_cast<char>(p.model.column + dc + 32)});
    } else if (stepsFit) {
        EmitSteps(p, steps, n);
    } else {
        return false;
    }
    p.model.column += dc;
    return true;
}

void EmitHome(Painter& p) {
    Piece(p, PickForm(p, Codes(p).home));
    p.model.column = 0;
    p.model.row = 0;
}

// Column 0 of the next row; only called when the last character did not wrap, since a CR
// after a wrap is ignored.
void EmitNewLine(Painter& p) {
    Piece(p, Codes(p).csi && Chance(p, 3) == 0 ? "\x1b" "E" : "\r");
    p.model.column = 0;
    ++p.model.row;
}

void MoveTo(Painter& p, const Screen* target, int column, int row) {
    TerminalModel& m = p.model;
    if (m.column == column && m.row == row) return;
    const int dr = row - m.row;
    const int dc = column - m.column;
    const bool near = dr >= -kMaxSteps && dr <= kMaxSteps && dc >= -kMaxSteps && dc <= kMaxSteps;
    switch (Chance(p, 5)) {
        case 0:
            break;  // absolute
        case 1:  // relative, vertical first
            if (Codes(p).csi || Codes(p).lineAndColumn || near) {
                EmitVertical(p, dr);
                EmitHorizontal(p, dc);
                return;
            }
            break;
        case 2:  // new lines, then to the column
            if (dr > 0 && dr <= 3 && !m.justWrapped) {
                for (int i = 0; i < dr; ++i) EmitNewLine(p);
                if (EmitHorizontal(p, column)) return;
            }
            break;
        case 3:  // over the cells in between, printing what they should hold
            if (target && dr == 0 && dc > 0 && dc <= 12 && m.column < kColumns) {
                std::string run;
                for (int c = m.column; c < column; ++c) {
                    const char ch = target->cells[CellOf(c, row)];
                    run += ch;
                    ModelPrint(m, ch);
                }
                Piece(p, run);
                return;
            }
            break;
        default:  // from home
            if (row <= 2 && column <= kMaxSteps) {
                EmitHome(p);
                EmitVertical(p, row);
                if (EmitHorizontal(p, column)) return;
            }
            break;
    }
    if (column == 0 && row == 0 && Chance(p, 2)) {
        EmitHome(p);
        return;
    }
    EmitAbsolute(p, column, row);
}

// True when the clear also homed the cursor.
bool EmitClearScreen(Painter& p) {
    const auto& forms = Codes(p).clearScreen;
    std::size_t count = 0;
    while (count < forms.size() && !forms[count].bytes.empty()) ++count;
    const ClearForm& form = forms[Chance(p, static_cast<unsigned>(count))];
    Piece(p, form.bytes);
    ModelClearFrom(p.model, 0, kLastCell);
    if (form.homes) {
        p.model.column = 0;
        p.model.row = 0;
    }
    return form.homes;
}

// ESC [ 2 J leaves a VT100's cursor where it was and homes an ANSI terminal's: a converter
// that moves on from where the clear left the cursor is what lets a client tell the two apart
// (the painting of the screen would otherwise start with an absolute move as often as not).
void MoveOnFromTheClear(Painter& p) {
    if (!Codes(p).csi || Chance(p, 2)) return;
    EmitVertical(p, -p.model.row);
    EmitHorizontal(p, -p.model.column);
}

void EmitClearToEndOfLine(Painter& p) {
    Piece(p, PickForm(p, Codes(p).clearLine));
    ModelClearToEndOfLine(p.model);
}

bool EmitClearToEndOfScreen(Painter& p) {
    const std::string_view form = PickForm(p, Codes(p).clearRest);
    if (form.empty()) return false;
    Piece(p, form);
    ModelClearFrom(p.model, ModelCursorCell(p.model), kLastCell);
    return true;
}

void EmitPlain(Painter& p, std::string_view text, bool withFaults) {
    std::string run;
    for (char ch : text) {
        if (withFaults && RandomChance(*p.rng, p.faults.lose)) {
            ++p.counts.lost;
            continue;
        }
        if (withFaults && RandomChance(*p.rng, p.faults.damage)) {
            const char other = static_cast<char>(0x21 + RandomBelow(*p.rng, 0x5E));
            ch = other == ch ? (ch == '!' ? '"' : '!') : other;
            ++p.counts.damaged;
        }
        run += ch;
        ModelPrint(p.model, ch);
    }
    if (!run.empty()) Piece(p, run);
}

// Text for cells that are to be written in a row, with the repeat sequence of FTTERM/3101 for
// runs of one character.
void EmitText(Painter& p, std::string_view text) {
    std::string plain;
    std::size_t i = 0;
    while (i < text.size()) {
        std::size_t same = 1;
        while (i + same < text.size() && text[i + same] == text[i] && same < 80) ++same;
        if (Codes(p).repeat && same >= 6 && Chance(p, 3) != 0) {
            EmitPlain(p, plain, true);
            plain.clear();
            Piece(p, std::string{kEsc, ']', static_cast<char>(same + 32), text[i]});
            for (std::size_t k = 0; k < same; ++k) ModelPrint(p.model, text[i]);
        } else {
            plain.append(text.substr(i, same));
        }
        i += same;
    }
    EmitPlain(p, plain, true);
}

bool RowTailBlank(const Screen& target, int cell) {
    const int end = (cell / kColumns + 1) * kColumns;
    for (int i = cell; i < end; ++i)
        if (target.cells[i] != ' ') return false;
    return true;
}

// The cell the next printed character lands in, or -1 when printing cannot reach one.
int NextPrintCell(const TerminalModel& m) {
    if (m.column >= 0 && m.column < kColumns && m.row >= 0 && m.row < kRows) return CellOf(m.column, m.row);
    if (m.column == kColumns && m.row >= 0 && m.row < kRows - 1) return (m.row + 1) * kColumns;
    return -1;
}

// Gets the next printed character into `cell` the cheaper way, as a converter does: a cursor
// move, or writing the cells in between with what they are to hold (blanks that stand there
// already, typed spaces), one byte each, so that blanks typed over blanks cost the line no
// more when echoed together than one keystroke at a time. The move is drawn first and taken
// back when writing is shorter; equal costs are settled at random so that both forms keep
// turning up. Returns the cell from which the caller writes: `cell` after a move, the
// cursor's cell otherwise.
int Reach(Painter& p, const Screen& target, int cell) {
    const int from = NextPrintCell(p.model);
    if (from == cell) return cell;
    if (from < 0 || from > cell) {
        MoveTo(p, &target, cell % kColumns, cell / kColumns);
        return cell;
    }
    const std::size_t start = p.out.size();
    const TerminalModel before = p.model;
    const PaintCounts counts = p.counts;
    MoveTo(p, &target, cell % kColumns, cell / kColumns);
    const auto moveBytes = p.out.size() - start;
    const auto writeBytes = static_cast<std::size_t>(cell - from);
    if (writeBytes > moveBytes || (writeBytes == moveBytes && Chance(p, 2))) return cell;
    p.out.resize(start);
    p.model = before;
    p.counts = counts;
    return from;
}

std::string_view CellsOf(const Screen& target, int from, int to) {
    return {target.cells.data() + from, static_cast<std::size_t>(to - from)};
}

void PaintRange(Painter& p, const Screen& target, int from, int to) {
    TerminalModel& m = p.model;
    int i = from;
    while (i < to) {
        if (m.cells[i] == target.cells[i]) {
            ++i;
            continue;
        }
        if (RowTailBlank(target, i) && Chance(p, 2)) {
            MoveTo(p, &target, i % kColumns, i / kColumns);
            EmitClearToEndOfLine(p);
            i = (i / kColumns + 1) * kColumns;
            continue;
        }
        int j = i + 1;
        while (j < to && m.cells[j] != target.cells[j]) ++j;
        // Unchanged cells before the stretch are written when that is the shorter way to it;
        // they stand for a move between two stretches and, like a move, take no faults.
        EmitPlain(p, CellsOf(target, Reach(p, target, i), i), false);
        EmitText(p, CellsOf(target, i, j));
        i = j;
    }
}

// The cursor to the target's, forward by writing where that is shorter. The cells written on
// the way are painted text and take the faults; a lost one leaves the cursor short of its
// place, so the move that follows puts it right.
void PlaceCursor(Painter& p, const Screen& target, bool exact) {
    const bool sameCell = ModelCursorCell(p.model) == target.cursor && p.model.column <= kColumns;
    if (!exact && sameCell && Chance(p, 2)) return;
    const int start = Reach(p, target, target.cursor);
    if (start < target.cursor) {
        EmitText(p, CellsOf(target, start, target.cursor));
        if (!exact && ModelCursorCell(p.model) == target.cursor) return;
    }
    MoveTo(p, &target, target.cursor % kColumns, target.cursor / kColumns);
}

void PaintChanges(Painter& p, const Screen& target) {
    TerminalModel& m = p.model;
    int lastNonBlank = kLastCell;
    while (lastNonBlank >= 0 && target.cells[lastNonBlank] == ' ') --lastNonBlank;
    if (lastNonBlank < kLastCell && Chance(p, 2)) {
        bool dirtyAfter = false;
        for (int i = lastNonBlank + 1; i < kCells; ++i) dirtyAfter = dirtyAfter || m.cells[i] != ' ';
        if (dirtyAfter && !Codes(p).clearRest[0].empty()) {
            const int from = lastNonBlank + 1;
            MoveTo(p, &target, from % kColumns, from / kColumns);
            EmitClearToEndOfScreen(p);
        }
    }
    PaintRange(p, target, 0, kCells);
}

}  // namespace

void BlankScreen(Screen& screen) {
    screen.cells.fill(' ');
    screen.cursor = 0;
}

int ModelCursorCell(const TerminalModel& model) { return CellOf(model.column, model.row); }

void ResetPainter(Painter& painter, TermType type, Rng* rng) {
    painter.type = type;
    painter.rng = rng;
    painter.model = TerminalModel{};
    painter.model.cells.fill(' ');
    painter.out.clear();
    painter.counts = PaintCounts{};
}

void PaintScreen(Painter& p, const Screen& target, bool full, bool exactCursor) {
    if (full && !EmitClearScreen(p)) MoveOnFromTheClear(p);
    PaintChanges(p, target);
    PlaceCursor(p, target, exactCursor);
}

void PaintCells(Painter& p, const Screen& target, int from, int to) {
    PaintRange(p, target, from < 0 ? 0 : from, to > kCells ? kCells : to);
    PlaceCursor(p, target, false);
}

void PaintCellAlone(Painter& p, int cell, char ch) {
    const bool saved = Codes(p).csi && Chance(p, 2);
    if (saved) {
        Piece(p, "\x1b" "7");
        p.model.savedColumn = p.model.column;
        p.model.savedRow = p.model.row;
    }
    MoveTo(p, nullptr, cell % kColumns, cell / kColumns);
    EmitPlain(p, std::string_view(&ch, 1), false);
    if (saved) {
        Piece(p, "\x1b" "8");
        p.model.column = p.model.savedColumn;
        p.model.row = p.model.savedRow;
    } else {
        EmitHome(p);
    }
}

void EmitNoise(Painter& p) {
    ++p.counts.noise;
    const auto& noise = Codes(p).noise;
    p.out += noise[RandomBelow(*p.rng, static_cast<unsigned>(noise.size()))];
}

void EmitRaw(Painter& p, const std::string& bytes) { p.out += bytes; }

}  // namespace hostsim
