/*
 * Plays the terminal for the tests: it takes the bytes a host sends and keeps the 25 by 80 screen
 * and cursor they produce. Feed sends ordinary bytes to Plain and everything from an escape on to
 * the parser for the reader's type, which acts on a complete sequence and returns its length. An
 * incomplete sequence stays in pending until the next Feed, so input may be split anywhere. Cursor
 * moves are stored as they come, and positions are limited only when turned into a cell number.
 * ResetReader must set the type before the first Feed.
 */
#include "terminal_reader.h"

#include <cctype>

namespace readertest {
namespace {

using hostsim::TermType;

constexpr char kEsc = 0x1b;

// Does not check the range: column 80 is a normal state after the last cell of a row, and Cell
// deals with positions off the screen.
void Move(Reader& r, int column, int row) {
    r.column = column;
    r.row = row;
}

int Cell(const Reader& r) {
    // The unsigned type turns a negative position into a large one, so -1 becomes 65535 and ends
    // up at cell 1999, just like a position past the end.
    const auto cell = static_cast<unsigned short>(r.row * 80 + r.column);
    return cell > 1999 ? 1999 : cell;
}

// Both ends are included, and the range is cut at the last cell.
void Blank(Reader& r, int from, int to) {
    for (int i = from; i <= to && i < 2000; ++i) r.cells[static_cast<std::size_t>(i)] = ' ';
}

void ClearLine(Reader& r) {
    // At column 80 the row is already full, so nothing is cleared; without this check Cell would
    // point to the next row.
    if (r.column < 0 || r.column >= 80) return;
    const int from = Cell(r);
    // From column 75, this blanks five cells, 75 to 79. The cursor stays put.
    Blank(r, from, from + 79 - r.column);
}

void Control(Reader& r, unsigned char c) {
    // The control codes below move the cursor or clear the screen on this type only; other types
    // ignore them.
    if (r.type != TermType::Tv950) return;
    switch (c) {
        case 0x0B: Move(r, r.column, r.row - 1); break;
        case 0x0C: Move(r, r.column + 1, r.row); break;
        case 0x15: Move(r, r.column, r.row + 1); break;
        case 0x1A: Blank(r, 0, 1999); Move(r, 0, 0); break;
        default: break;
    }
}

void Plain(Reader& r, unsigned char c) {
    if (c >= 0x20 && c <= 0x7F) {
        r.justWrapped = false;
        // Wrapping is delayed: the 80th character leaves the cursor at column 80, and only the
        // next printable one moves to the following row.
        if (r.column == 80) {
            Move(r, 0, r.row + 1);
            r.justWrapped = true;
        }
        r.cells[static_cast<std::size_t>(Cell(r))] = static_cast<char>(c);
        Move(r, r.column + 1, r.row);
    } else if (c == '\r' && !r.justWrapped) {
        // A carriage return goes to the start of the next row, not of the current one. Right after
        // a wrapped character it is ignored, since the cursor has already changed rows, and it
        // stays ignored until a character is printed without wrapping.
        Move(r, 0, r.row + 1);
    } else if (c == '\b') {
        Move(r, r.column - 1, r.row);
    } else {
        if (c == '\n') ++r.lineFeeds;
        Control(r, c);
    }
}

// Each parser returns the length of the sequence at the start of s, or 0 when more bytes are
// needed; it acts on the sequence when it is complete.
std::size_t ParseVt(Reader& r, std::string_view s) {
    if (s.size() < 2) return 0;
    switch (s[1]) {
        case '#': case '(': case ')': return s.size() >= 3 ? 3 : 0;
        case '7': r.savedColumn = r.column; r.savedRow = r.row; return 2;
        case '8': Move(r, r.savedColumn, r.savedRow); return 2;
        case 'D': Move(r, r.column, r.row + 1); return 2;
        case 'E': Move(r, 0, r.row + 1); return 2;
        case 'M': Move(r, r.column, r.row - 1); return 2;
        case '[': break;
        default: return 2;
    }
    if (s.size() < 3) return 0;
    std::size_t i = 2;
    if (s[2] == '?') {
        // Sequences with a question mark are skipped up to and including their final letter and
        // change nothing.
        i = 3;
        while (i < s.size() && (std::isdigit(static_cast<unsigned char>(s[i])) || s[i] == ';')) ++i;
        return i < s.size() ? i + 1 : 0;
    }
    int params[10] = {};
    int count = 0;
    int value = 0;
    while (i < s.size()) {
        const char c = s[i];
        if (std::isdigit(static_cast<unsigned char>(c))) {
            value = value * 10 + (c - '0');
            ++i;
            continue;
        }
        // The byte that ends a number stores it, so a missing number is stored as 0. Numbers after
        // the tenth are read but dropped.
        if (count < 10) params[count++] = value;
        value = 0;
        if (c == ';') {
            ++i;
            continue;
        }
        break;
    }
    if (i >= s.size()) return 0;
    char final = s[i];
    // A backslash before the final letter is skipped, and the letter after it decides the action.
    if (final == '\\') {
        if (i + 1 >= s.size()) return 0;
        final = s[++i];
    }
    const int p1 = params[0], p2 = params[1];
    // For the four moves, a missing or zero count means one step.
    const int n = p1 == 0 ? 1 : p1;
    switch (final) {
        case 'A': Move(r, r.column, r.row - n); break;
        case 'B': Move(r, r.column, r.row + n); break;
        case 'C': Move(r, r.column + n, r.row); break;
        case 'D': Move(r, r.column - n, r.row); break;
        // The row comes first and both count from 1: ESC [ 5;10H goes to row 4, column 9, and ESC
        // [ H to the top left corner.
        case 'H': case 'f': Move(r, p2 ? p2 - 1 : 0, p1 ? p1 - 1 : 0); break;
        case 'J':
            if (p1 == 0) Blank(r, Cell(r), 1999);
            else if (p1 == 1) Blank(r, 0, Cell(r));
            else if (p1 == 2) {
                Blank(r, 0, 1999);
                // Clearing the whole screen also homes the cursor on Ansi; on Vt100 the cursor
                // stays where it was.
                if (r.type == TermType::Ansi) Move(r, 0, 0);
            }
            break;
        case 'K':
            if (p1 == 0) ClearLine(r);
            break;
        default: break;
    }
    return i + 1;
}

void Repeat(Reader& r, unsigned char countByte, char ch) {
    // The count is sent with 32 added, so '*' (42) means ten copies. A byte below 32 wraps to a
    // large count and, like anything outside 6 to 80, prints nothing.
    const auto count = static_cast<unsigned char>(countByte - 32);
    // The copies go through Plain one by one, so a long run wraps at the right edge like typed
    // text.
    if (count >= 6 && count <= 80)
        for (int k = 0; k < count; ++k) Plain(r, static_cast<unsigned char>(ch));
}

std::size_t ParseFtterm(Reader& r, std::string_view s) {
    if (s.size() < 2) return 0;
    switch (s[1]) {
        case 'A': Move(r, r.column, r.row - 1); return 2;
        case 'B': Move(r, r.column, r.row + 1); return 2;
        case 'C': Move(r, r.column + 1, r.row); return 2;
        case 'D': Move(r, r.column - 1, r.row); return 2;
        case 'H': Move(r, 0, 0); return 2;
        case 'I': ClearLine(r); return 2;
        case 'J': Blank(r, Cell(r), 1999); return 2;
        case 'L': Blank(r, 0, 1999); return 2;
        case 'X': case 'Y':
            if (s.size() < 4) return 0;
            // Row first, then column, each with 32 added: ESC Y % * moves to row 5, column 10.
            Move(r, static_cast<unsigned char>(s[3]) - 32, static_cast<unsigned char>(s[2]) - 32);
            return 4;
        case '[':
            if (s.size() < 4) return 0;
            if (s[3] == 'm') return 4;
            // An 'm' as fourth or fifth byte ends a sequence that is only skipped; otherwise the
            // first four bytes are a repeat. Telling them apart can take a fifth byte, so a repeat
            // in this form waits in pending until one more byte arrives.
            if (s.size() < 5) return 0;
            if (s[4] == 'm') return 5;
            Repeat(r, static_cast<unsigned char>(s[2]), s[3]);
            return 4;
        case ']':
            if (s.size() < 4) return 0;
            Repeat(r, static_cast<unsigned char>(s[2]), s[3]);
            return 4;
        default: return 2;
    }
}

std::size_t ParseTv950(Reader& r, std::string_view s) {
    if (s.size() < 2) return 0;
    switch (s[1]) {
        case '!': case '.': case 'Z': case '\\': case 'e': return s.size() >= 3 ? 3 : 0;
        case '-': case 'x': return s.size() >= 5 ? 5 : 0;
        // Clears the screen but leaves the cursor, unlike control code 0x1A, which also homes it.
        case '*': case ':': Blank(r, 0, 1999); return 2;
        case '=':
            if (s.size() < 4) return 0;
            Move(r, static_cast<unsigned char>(s[3]) - 32, static_cast<unsigned char>(s[2]) - 32);
            return 4;
        case 'T': case 't': ClearLine(r); return 2;
        case 'Y': case 'y': Blank(r, Cell(r), 1999); return 2;
        case '[':
            if (s.size() < 3) return 0;
            // This form sets only the row and keeps the column; the one with ']' below does the
            // reverse.
            Move(r, r.column, static_cast<unsigned char>(s[2]) - 32);
            return 3;
        case ']':
            if (s.size() < 3) return 0;
            Move(r, static_cast<unsigned char>(s[2]) - 32, r.row);
            return 3;
        case 'f':
            // Skips a text that ends at a carriage return or after 80 bytes, so the sequence is
            // never longer than 82 bytes. None of it reaches the screen.
            for (std::size_t k = 2; k < s.size() && k < 82; ++k)
                if (s[k] == '\r') return k + 1;
            return s.size() >= 82 ? 82 : 0;
        case 'j': Move(r, r.column, r.row - 1); return 2;
        default: return 2;
    }
}

std::size_t ParseHydra(Reader& r, std::string_view s) {
    if (s.size() < 2) return 0;
    switch (s[1]) {
        case 'A': case 'I': Move(r, r.column, r.row - 1); return 2;
        case 'B': Move(r, r.column, r.row + 1); return 2;
        case 'C': Move(r, r.column + 1, r.row); return 2;
        case 'D': Move(r, r.column - 1, r.row); return 2;
        // Both forms blank the whole screen without moving the cursor; homing takes a separate H.
        case 'E': case 'J': Blank(r, 0, 1999); return 2;
        case 'H': Move(r, 0, 0); return 2;
        case 'K': ClearLine(r); return 2;
        case 'S': return s.size() >= 3 ? 3 : 0;
        case 'Y':
            if (s.size() < 4) return 0;
            Move(r, static_cast<unsigned char>(s[3]) - 32, static_cast<unsigned char>(s[2]) - 32);
            return 4;
        default: return 2;
    }
}

std::size_t ParseEscape(Reader& r, std::string_view s) {
    switch (r.type) {
        case TermType::Vt100:
        case TermType::Ansi: return ParseVt(r, s);
        case TermType::Ftterm: return ParseFtterm(r, s);
        case TermType::Tv950: return ParseTv950(r, s);
        case TermType::Hydra: return ParseHydra(r, s);
    }
    return 2;
}

}  // namespace

void ResetReader(Reader& reader, TermType type) {
    // Also drops a half-received sequence, along with the old cursor and line feed count.
    reader = Reader{};
    reader.type = type;
    reader.cells.fill(' ');
}

void Feed(Reader& reader, std::string_view bytes) {
    reader.pending += bytes;
    std::size_t i = 0;
    const std::string& s = reader.pending;
    while (i < s.size()) {
        if (s[i] != kEsc) {
            Plain(reader, static_cast<unsigned char>(s[i]));
            ++i;
            continue;
        }
        const std::size_t length = ParseEscape(reader, std::string_view(s).substr(i));
        // Zero means the sequence is not complete yet, so reading stops at its escape byte.
        if (length == 0) break;
        i += length;
    }
    // Removes only what was used; the kept bytes are parsed again from their escape once more
    // input arrives.
    reader.pending.erase(0, i);
}

int CursorCell(const Reader& reader) { return Cell(reader); }

std::string Row(const Reader& reader, int row) {
    // The row is not checked and must be 0 to 24. Trailing blanks are kept, so the result is
    // always 80 characters long.
    return std::string(reader.cells.data() + row * 80, 80);
}

}  // namespace readertest
