/*
 * Turns the console grid into text that tests can compare, either the whole screen with a stored
 * fixture or chosen cells with expected values. For a whole screen the grid is serialised, the
 * version is replaced by a placeholder, and the result is compared with the fixture or written
 * over it. The cell checks read the grid directly and need no fixture. No state is kept here: a
 * test draws on its Console first and then passes it in.
 */
#include "screen_snapshot.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "console/cp437.h"
#include "console/status_screen.h"

using namespace tavro;

namespace {

// Writes one to three bytes, so c must not exceed 0xFFFF. The full block U+2588 becomes E2 96 88.
void AppendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

// The fixtures are found beside this source file through __FILE__, so the source tree must be
// there when the tests run.
std::filesystem::path FixturePath(std::string_view name) {
    return std::filesystem::path(__FILE__).parent_path() / "fixtures" / (std::string(name) + ".screen");
}

}  // namespace

std::string ScreenSnapshot(const Console& console) {
    std::string out = "# characters\n";
    for (int row = 0; row < kConsoleRows; ++row) {
        for (int column = 0; column < kConsoleColumns; ++column)
            AppendUtf8(out, Cp437ToUnicode(console.cells[row][column].ch));
        out += '\n';
    }
    out += "# attributes\n";
    for (int row = 0; row < kConsoleRows; ++row) {
        for (int column = 0; column < kConsoleColumns; ++column) {
            // Two digits and the terminating null.
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02X", console.cells[row][column].attr);
            out += hex;
        }
        out += '\n';
    }
    return out;
}

std::string RowText(const Console& console, int row, int first, int last) {
    std::string text;
    for (int column = first; column <= last; ++column)
        text += static_cast<char>(console.cells[row][column].ch);
    return text;
}

// The banner's version stands as {version} in the fixtures, so that a new version
// changes no fixture.
std::string WithoutVersion(std::string snapshot) {
    const std::string version = "Version " TAVRO_VERSION;
    // Replaces the first occurrence only; a snapshot without the banner comes back unchanged.
    if (size_t at = snapshot.find(version); at != std::string::npos)
        snapshot.replace(at, version.size(), "Version {version}");
    return snapshot;
}

void ExpectScreenMatches(const Console& console, std::string_view name) {
    std::filesystem::path path = FixturePath(name);
    std::string actual = WithoutVersion(ScreenSnapshot(console));
    // Being set is enough, whatever the value. The fixture is then overwritten and nothing is
    // compared, so the check cannot fail in such a run.
    if (std::getenv("TAVRO_UPDATE_FIXTURES")) {
        std::ofstream(path, std::ios::binary) << actual;
        return;
    }
    // Binary mode here and in the write above keeps line ends as they are, so the comparison is
    // byte for byte.
    std::ifstream file(path, std::ios::binary);
    // ASSERT_TRUE leaves this function only; the calling test goes on.
    ASSERT_TRUE(file) << "missing fixture " << path;
    std::stringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(expected.str(), actual) << "screen differs from " << path;
}

uint8_t AttrAt(const Console& console, int column, int row) { return console.cells[row][column].attr; }
uint8_t CharAt(const Console& console, int column, int row) { return console.cells[row][column].ch; }

void ExpectSpots(const Console& console, std::initializer_list<Spot> spots) {
    for (const Spot& spot : spots) {
        std::string text = spot.text;
        // The last column is inclusive: 3 characters at column 5 end at column 7. An empty text
        // ends before it starts, so it checks no cell.
        int last = spot.column + static_cast<int>(text.size()) - 1;
        EXPECT_EQ(text, RowText(console, spot.row, spot.column, last)) << "at " << spot.column << "," << spot.row;
        for (int column = spot.column; column <= last; ++column)
            EXPECT_EQ(spot.attr, AttrAt(console, column, spot.row)) << "at " << column << "," << spot.row;
    }
}

void DrawStartupScreen(Console& console, const Settings& settings) {
    ShowBanner(console);
    ShowSettings(console, settings);
    ShowConnectionBox(console);
    ShowConnectionLines(console, "Port: LOCAL", "ttyUSB0, 9600 8-N-1");
    ShowBatchBox(console);
    ShowStatusBox(console);
    ShowTimeBox(console);
}
