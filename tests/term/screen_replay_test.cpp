// A converter session replayed for each terminal type: a small painter turns
// whole 80 x 24 screens into the bytes a converter of that type sends
// (absolute and relative moves, clears, sequences to be ignored), the stream
// arrives in pieces of random size, and the rebuilt screen must be the
// painted one.
#include <random>

#include "term/parsers.h"
#include "term_script.h"

using namespace tavro;

namespace {

using Screen = std::vector<std::string>;   // 25 rows of 80 characters

struct Painter {
    uint8_t type;
    std::string (*goTo)(int column, int row);
    std::string (*right)(int count);
    std::string (*left)(int count);
    std::string (*down)(int count);
    std::string clearScreen;   // may or may not home the cursor: a move always follows
    std::string clearToEndOfLine;
    std::vector<std::string> ignored;
    bool canRepeat;            // FTTERM/3101 paints runs of one character with ESC ]
};

std::string Times(const std::string& s, int count) {
    std::string all;
    for (int i = 0; i < count; ++i) all += s;
    return all;
}

std::string Biased(int value) { return std::string(1, static_cast<char>(value + 32)); }

std::string CsiGoTo(int column, int row) { return Esc("[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H"); }
std::string CsiRight(int count) { return Esc("[" + std::to_string(count) + "C"); }
std::string CsiLeft(int count) { return Esc("[" + std::to_string(count) + "D"); }
std::string CsiDown(int count) { return Esc("[" + std::to_string(count) + "B"); }
std::string YGoTo(int column, int row) { return Esc("Y" + Biased(row) + Biased(column)); }
std::string EscCRight(int count) { return Times(Esc("C"), count); }
std::string EscDLeft(int count) { return Times(Esc("D"), count); }
std::string EscBDown(int count) { return Times(Esc("B"), count); }
std::string TvGoTo(int column, int row) {
    // Half of the moves as set-line plus set-column.
    if ((column + row) % 2) return Esc("=" + Biased(row) + Biased(column));
    return Esc("[" + Biased(row)) + Esc("]" + Biased(column));
}
std::string FfRight(int count) { return std::string(count, '\x0c'); }
std::string BsLeft(int count) { return std::string(count, '\b'); }
std::string NakDown(int count) { return std::string(count, '\x15'); }

const Painter kPainters[] = {
    {kVt100, CsiGoTo, CsiRight, CsiLeft, CsiDown, Esc("[2J"), Esc("[K"),
     {Esc("[0m"), Esc("(B"), Esc("[?25l"), Esc("#5"), Esc("Z"), Esc("[c"), Esc("[1;24r"), Esc("[2K"), Esc("7")}, false},
    {kAnsi, CsiGoTo, CsiRight, CsiLeft, CsiDown, Esc("[2J"), Esc("[0K"), {Esc("[1;33m"), Esc(")0"), Esc("[?7h"), Esc("[4l")}, false},
    {kFtterm, YGoTo, EscCRight, EscDLeft, EscBDown, Esc("L"), Esc("I"), {Esc("[1m"), Esc("[12m")}, true},
    {kTv950, TvGoTo, FfRight, BsLeft, NakDown, Esc("*"), Esc("T"), {Esc("!1"), Esc("-abc"), Esc("fSTATUS TEXT\r"), Esc(".4")}, false},
    {kHydra, YGoTo, EscCRight, EscDLeft, EscBDown, Esc("E"), Esc("K"), {Esc("S1"), Esc("S\x20")}, false},
};

class Session {
public:
    Session(const Painter& painter, uint32_t seed) : p(painter), random(seed) {}

    Screen RandomScreen() {
        Screen screen(kScreenRows, std::string(kScreenColumns, ' '));
        for (int row = 0; row < kScreenRows - 1; ++row) {
            int at = Below(6);
            while (at < kScreenColumns) {
                int length = std::min(1 + Below(12), kScreenColumns - at);
                char run = Below(6) == 0 ? "-=*"[Below(3)] : 0;
                for (int i = 0; i < length; ++i) screen[row][at + i] = run ? run : Printable();
                at += length + Below(4);
            }
        }
        return screen;
    }

    // Over whatever is showing: a clear, then rows in one of three ways.
    void Paint(const Screen& screen, bool clearFirst) {
        if (clearFirst) stream += p.clearScreen;
        known = false;
        bool atNextRow = false;
        for (int row = 0; row < kScreenRows - 1; ++row) {
            switch (Below(3)) {
                case 0:   // the whole row as text, following on by wrap where it can
                    if (!atNextRow) stream += p.goTo(0, row);
                    stream += screen[row];
                    atNextRow = true;
                    known = true;
                    column = kScreenColumns;
                    continue;
                case 1: PaintSegments(screen[row], row, false); break;
                default: PaintSegments(screen[row], row, true); break;
            }
            atNextRow = false;
        }
    }

    // The stream in pieces of 1 to 40 bytes, a tick apart, so that sequences split.
    void Deliver(TestRun& run) {
        uint32_t tick = 0;
        for (size_t at = 0; at < stream.size();) {
            size_t length = std::min<size_t>(1 + Below(40), stream.size() - at);
            run.Push(stream.substr(at, length), tick++);
            at += length;
        }
    }

private:
    const Painter& p;
    std::mt19937 random;
    std::string stream;
    bool known = false;   // the cursor is at `column` of the row above the one being painted
    int column = 0;

    int Below(int n) { return static_cast<int>(random() % static_cast<uint32_t>(n)); }
    char Printable() { return static_cast<char>(0x21 + Below(0x7F - 0x21)); }
    void MaybeIgnored() {
        if (Below(4) == 0) stream += p.ignored[Below(static_cast<int>(p.ignored.size()))];
    }

    // From the row above by relative moves when the cursor is known there.
    void StartOfRow(int row, bool absolute) {
        if (absolute || !known) {
            stream += p.goTo(0, row);
        } else {
            if (column > 0) stream += p.left(column);
            stream += p.down(1);
        }
    }

    // The row's text pieces with the blanks between them skipped by cursor moves.
    void PaintSegments(const std::string& text, int row, bool absolute) {
        StartOfRow(row, absolute);
        stream += p.clearToEndOfLine;
        column = 0;
        known = true;
        for (int start = 0; start < kScreenColumns;) {
            if (text[start] == ' ') {
                ++start;
                continue;
            }
            int end = start;
            while (end < kScreenColumns && text[end] != ' ') ++end;
            MaybeIgnored();
            if (start != column) stream += absolute ? p.goTo(start, row) : p.right(start - column);
            stream += Piece(text.substr(start, end - start));
            column = end;
            start = end;
        }
    }

    std::string Piece(const std::string& text) {
        bool sameChar = text.find_first_not_of(text[0]) == std::string::npos;
        if (p.canRepeat && sameChar && text.size() >= 6) return Esc("]" + Biased(static_cast<int>(text.size())) + text[0]);
        return text;
    }
};

TEST(ScreenReplay, EveryTerminalTypeRebuildsThePaintedScreens) {
    for (const Painter& painter : kPainters) {
        for (uint32_t seed = 1; seed <= 4; ++seed) {
            SCOPED_TRACE(testing::Message() << "type " << int(painter.type) << " seed " << seed);
            TestRun run;
            StartTermRun(run, painter.type);
            Session session(painter, seed);
            Screen first = session.RandomScreen();
            Screen second = session.RandomScreen();
            session.Paint(first, true);
            session.Paint(second, seed % 2 == 0);
            session.Deliver(run);
            PumpUntilDrained(run.terminal);
            for (int row = 0; row < kScreenRows; ++row) ASSERT_EQ(RowText(run.terminal, row), second[row]) << "row " << row;
            EXPECT_EQ(run.SentBytes(), "");
        }
    }
}

}  // namespace
