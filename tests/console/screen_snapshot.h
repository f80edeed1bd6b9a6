// Whole-screen snapshots of the console grid: the characters as UTF-8 (CP437
// glyphs) and the attributes as two hexadecimal digits a cell, compared with
// a text fixture, the banner's version as {version}.  TAVRO_UPDATE_FIXTURES=1
// rewrites the fixtures instead.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include "console/console.h"
#include "core/settings.h"

using namespace tavro;

std::string ScreenSnapshot(const Console& console);
// The grid's text of one row, columns first to last, as CP437 codes.
std::string RowText(const Console& console, int row, int first = 0, int last = kConsoleColumns - 1);
// Checks the grid against tests/console/fixtures/<name>.screen.
void ExpectScreenMatches(const Console& console, std::string_view name);

uint8_t AttrAt(const Console& console, int column, int row);
uint8_t CharAt(const Console& console, int column, int row);

// Cells the layout fixes, checked on their own so a fixture cannot hide them.
struct Spot {
    int column, row;
    const char* text;
    uint8_t attr;
};
void ExpectSpots(const Console& console, std::initializer_list<Spot> spots);

// The boxes as a run draws them before its first job, on a LOCAL line.
void DrawStartupScreen(Console& console, const Settings& settings);
