/*
 * Paints made-up screens with the painter, feeds its bytes to a terminal reader and compares what
 * the reader shows with the screen that was meant. The bytes collect in painter.out, so a test
 * hands them over and then clears them, or the reader would get them twice. Painter and reader
 * must be reset to the same terminal type before the first paint. Other tests here count the bytes
 * an echo costs, compare the painter's own model with the reader under faults, and search the
 * output for each form in the code tables. The random generators have fixed seeds, so a failure
 * can be repeated.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "sim_painter.h"
#include "sim_term_codes.h"
#include "terminal_reader.h"

namespace hostsim {
namespace {

// The tests that loop over terminal types take them from here, so a type missing from this list
// goes untested by them.
constexpr TermType kTypes[] = {TermType::Vt100, TermType::Ansi, TermType::Ftterm, TermType::Tv950,
                               TermType::Hydra};

// Screens like a host's: a few lines of text, runs of one character, blanks, a frame.
void RandomScreen(Rng& rng, Screen& screen) {
    BlankScreen(screen);
    const unsigned pieces = 1 + RandomBelow(rng, 12);
    for (unsigned k = 0; k < pieces; ++k) {
        int at = static_cast<int>(RandomBelow(rng, kCells));
        // One piece in four may be up to 399 cells long and so cover several rows; the others stay
        // below 40. A length of 0 is possible and paints nothing.
        const int length = static_cast<int>(RandomBelow(rng, RandomBelow(rng, 4) == 0 ? 400 : 40));
        const bool run = RandomBelow(rng, 3) == 0;
        // The offsets 0 to 0x5E give the printable characters 0x20 to 0x7E, so no control code
        // gets into a cell.
        const char fill = static_cast<char>(0x20 + RandomBelow(rng, 0x5F));
        for (int i = 0; i < length && at < kCells; ++i, ++at)
            screen.cells[at] = run ? fill : static_cast<char>(0x20 + RandomBelow(rng, 0x5F));
    }
    // The cursor stays in rows 0 to 23, though pieces of text may lie anywhere up to kCells.
    screen.cursor = static_cast<int>(RandomBelow(rng, 24 * kColumns));
}

TEST(SimPainter, EveryTypeIsReadBackAsPainted) {
    for (TermType type : kTypes) {
        for (int noisy = 0; noisy < 2; ++noisy) {
            Rng rng;
            // Gives each pair of type and noise setting a seed of its own, such as 7 and 8 for a
            // type whose value is 0.
            SeedRng(rng, 7 + static_cast<unsigned>(type) * 100 + static_cast<unsigned>(noisy));
            Painter painter;
            ResetPainter(painter, type, &rng);
            painter.faults.noise = noisy ? 0.3 : 0.0;
            readertest::Reader reader;
            readertest::ResetReader(reader, type);
            Screen screen;
            for (int round = 0; round < 300; ++round) {
                RandomScreen(rng, screen);
                const bool full = RandomBelow(rng, 3) == 0;
                PaintScreen(painter, screen, full, true);
                readertest::Feed(reader, painter.out);
                painter.out.clear();
                // A paint must end on a complete sequence; leftover bytes here would mean the
                // reader is still waiting for the rest of one.
                ASSERT_TRUE(reader.pending.empty()) << static_cast<int>(type) << " round " << round;
                for (int row = 0; row < kRows; ++row) {
                    ASSERT_EQ(readertest::Row(reader, row), std::string(screen.cells.data() + row * kColumns, kColumns))
                        << "type " << static_cast<int>(type) << " round " << round << " row " << row;
                }
                ASSERT_EQ(reader.column, screen.cursor % kColumns) << static_cast<int>(type) << " round " << round;
                ASSERT_EQ(reader.row, screen.cursor / kColumns) << static_cast<int>(type) << " round " << round;
                // Line feeds are only ruled out without noise; the screen and cursor checks above
                // hold in both passes.
                if (!noisy) {
                    ASSERT_EQ(reader.lineFeeds, 0) << "LF is never a move";
                }
            }
        }
    }
}

TEST(SimPainter, EchoOfTypedCharactersFollowsTheCursor) {
    for (TermType type : kTypes) {
        Rng rng;
        SeedRng(rng, 3);
        Painter painter;
        ResetPainter(painter, type, &rng);
        readertest::Reader reader;
        readertest::ResetReader(reader, type);
        Screen screen;
        BlankScreen(screen);
        // Starts at cell 1600, so the 250 characters fill rows 20 to 22 and ten cells of row 23,
        // crossing the right edge three times.
        screen.cursor = 20 * kColumns;
        // These bytes are not fed at once; they reach the reader together with the first echo.
        PaintScreen(painter, screen, true, true);
        for (int i = 0; i < 250; ++i) {
            const int at = screen.cursor;
            screen.cells[at] = static_cast<char>('A' + i % 26);
            ++screen.cursor;
            PaintCells(painter, screen, at, at + 1);
            readertest::Feed(reader, painter.out);
            painter.out.clear();
            // Compares cell numbers, not row and column: after the 80th character the reader
            // stands at column 80 of row 20, which is the same cell, 1680, as column 0 of row 21.
            ASSERT_EQ(readertest::CursorCell(reader), screen.cursor) << static_cast<int>(type) << " char " << i;
        }
        EXPECT_EQ(readertest::Row(reader, 21), std::string(screen.cells.data() + 21 * kColumns, kColumns));
    }
}

// Text as a file has it: words, single and double blanks, now and then an indent.
std::string TypedText(Rng& rng, std::size_t length) {
    std::string text;
    while (text.size() < length) {
        const unsigned word = 1 + RandomBelow(rng, 9);
        for (unsigned k = 0; k < word; ++k) text += static_cast<char>('a' + RandomBelow(rng, 26));
        // One gap in eight is an indent of 4 to 19 blanks, the others are one or two. The long
        // gaps are where skipping with cursor moves competes with writing blanks.
        text.append(RandomBelow(rng, 8) == 0 ? 4 + RandomBelow(rng, 16) : 1 + RandomBelow(rng, 2), ' ');
    }
    // The last word or gap may overshoot, so the text is cut to the exact length.
    text.resize(length);
    return text;
}

// Types `text` from cell `start` of a blank screen, echoing pieces of up to `piece` keystrokes
// at once (their size drawn at random); the bytes the echo took, the screen read back checked.
std::size_t EchoBytes(TermType type, const std::string& text, int start, unsigned piece, unsigned seed) {
    Rng rng;
    SeedRng(rng, seed);
    Painter painter;
    ResetPainter(painter, type, &rng);
    readertest::Reader reader;
    readertest::ResetReader(reader, type);
    Screen screen;
    BlankScreen(screen);
    screen.cursor = start;
    PaintScreen(painter, screen, true, true);
    // The opening paint is fed and cleared before counting starts, so the result holds echo bytes
    // alone.
    readertest::Feed(reader, painter.out);
    painter.out.clear();
    std::size_t bytes = 0;
    for (std::size_t typed = 0; typed < text.size();) {
        const int from = screen.cursor;
        // With a piece of 1 the draw is always 0, which gives one keystroke at a time; the last
        // piece is cut to the text that remains.
        const std::size_t count = std::min<std::size_t>(1 + RandomBelow(rng, piece), text.size() - typed);
        // Nothing stops the cursor at the end of the screen, so start plus the text length must
        // fit in it. The caller's 4 + 1900 ends at cell 1904.
        for (std::size_t k = 0; k < count; ++k) screen.cells[screen.cursor++] = text[typed++];
        PaintCells(painter, screen, from, screen.cursor);
        readertest::Feed(reader, painter.out);
        bytes += painter.out.size();
        painter.out.clear();
    }
    for (int row = 0; row < kRows; ++row)
        EXPECT_EQ(readertest::Row(reader, row), std::string(screen.cells.data() + row * kColumns, kColumns))
            << "type " << static_cast<int>(type) << " pieces of " << piece << " row " << row;
    EXPECT_EQ(ModelCursorCell(painter.model), screen.cursor);
    return bytes;
}

// A converter that takes in several typed characters at once paints them the cheaper way: the
// blanks typed over blanks are written, not skipped with cursor moves that cost more, so a
// bigger piece never costs the line more than the same keystrokes echoed one at a time.
TEST(SimPainter, EchoInPiecesCostsNoMoreThanAKeystrokeAtATime) {
    const unsigned pieces[] = {4, 16, 64, 400};
    for (TermType type : kTypes) {
        for (unsigned seed = 1; seed <= 3; ++seed) {
            Rng rng;
            SeedRng(rng, seed);
            const std::string text = TypedText(rng, 1900);
            // The baseline for this type and text: every keystroke echoed alone. The larger pieces
            // below use another seed for their sizes but the same text and start cell.
            const std::size_t alone = EchoBytes(type, text, 4, 1, seed);
            for (unsigned piece : pieces)
                EXPECT_LE(EchoBytes(type, text, 4, piece, seed + 10), alone)
                    << "type " << static_cast<int>(type) << " pieces of " << piece << " seed " << seed;
        }
    }
}

TEST(SimPainter, LostAndDamagedCharactersStayInTheModel) {
    Rng rng;
    SeedRng(rng, 11);
    Painter painter;
    ResetPainter(painter, TermType::Vt100, &rng);
    painter.faults = PaintFaults{0.05, 0.05, 0};
    readertest::Reader reader;
    readertest::ResetReader(reader, TermType::Vt100);
    Screen screen;
    RandomScreen(rng, screen);
    PaintScreen(painter, screen, true, true);
    readertest::Feed(reader, painter.out);
    // Makes sure that at least one fault happened; without one, the comparison below would say
    // nothing about lost or damaged characters.
    EXPECT_GT(painter.counts.lost + painter.counts.damaged, 0u);
    EXPECT_EQ(reader.cells, painter.model.cells) << "the model is what the terminal shows";
}

// The terminal's parser is only exercised by the forms the painter actually sends.
TEST(SimPainter, EveryFormOfEachTypeIsUsed) {
    for (TermType type : kTypes) {
        Rng rng;
        SeedRng(rng, 17);
        Painter painter;
        ResetPainter(painter, type, &rng);
        Screen screen;
        std::string all;
        for (int round = 0; round < 400; ++round) {
            RandomScreen(rng, screen);
            PaintScreen(painter, screen, RandomBelow(rng, 3) == 0, true);
            // Typing after each random screen brings in the short echoes as well as whole paints,
            // and stops before the cursor would leave row 23.
            for (int i = 0; i < 40 && screen.cursor + 1 < 24 * kColumns; ++i) {  // typing
                const int at = screen.cursor++;
                screen.cells[at] = 'x';
                PaintCells(painter, screen, at, at + 1);
            }
            all += painter.out;
            painter.out.clear();
        }
        const TermCodes& codes = CodesOf(type);
        // Backspace and carriage return are expected from every type, so they are listed apart
        // from the code tables. Empty table entries are left out below, since searching for an
        // empty string always succeeds.
        std::vector<std::string_view> forms = {"\b", "\r"};
        for (const auto* list : {&codes.up, &codes.down, &codes.right, &codes.left, &codes.clearLine, &codes.clearRest})
            for (std::string_view f : *list)
                if (!f.empty()) forms.push_back(f);
        for (std::string_view f : codes.home)
            if (!f.empty()) forms.push_back(f);
        for (const ClearForm& f : codes.clearScreen)
            if (!f.bytes.empty()) forms.push_back(f.bytes);
        // Count and character vary in a repeat, as do the numbers in a cursor address, so for
        // these two only the fixed opening bytes are searched for.
        if (codes.repeat) forms.push_back("\x1b]");
        if (codes.lineAndColumn) forms.push_back("\x1b[");
        for (std::string_view f : forms)
            EXPECT_NE(all.find(f), std::string::npos) << "type " << static_cast<int>(type) << " never sends "
                                                       << testing::PrintToString(std::string(f));
    }
}

}  // namespace
}  // namespace hostsim
