// A small reader of what the simulator paints: the terminal rules of the five types, written
// apart from the simulator's own model so that the two can check each other.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "sim_painter.h"

namespace readertest {

struct Reader {
    hostsim::TermType type = hostsim::TermType::Vt100;
    std::array<char, 2000> cells{};
    int column = 0;
    int row = 0;
    bool justWrapped = false;
    int savedColumn = 0;
    int savedRow = 0;
    std::string pending;  // an escape sequence still incomplete
    int lineFeeds = 0;    // LF bytes seen outside sequences
};

void ResetReader(Reader& reader, hostsim::TermType type);
void Feed(Reader& reader, std::string_view bytes);
int CursorCell(const Reader& reader);
std::string Row(const Reader& reader, int row);

}  // namespace readertest
