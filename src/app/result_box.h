// The boxes that end a run (ERROR, SUCCESS, HOST ERROR): drawn over the status
// display, and said on stderr as plain lines: at once when nothing is drawn, once
// the terminal is restored when the display shows them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/status_layout.h"

namespace tavro {

struct BoxLine {
    int column, row;
    std::string text;
    int width;   // 0 = the text's length
};

struct ResultBox {
    BoxArea area;   // its title is the one below
    std::string title;
    uint8_t titleAttr;
    std::vector<BoxLine> lines;
};

struct Console;
struct RunState;

// A box the display shows is kept in runState.finalBox for after the display.
void ShowResultBox(Console& console, RunState& runState, const ResultBox& box);
// The first line of a single transfer's HOST ERROR box: advice that follows what the
// host's message says (a data set it does not have, one that is full), naming the
// mainframe file; the general "The host canceled the transfer: check your options."
// where the message names no cause the program knows.
std::string HostErrorAdvice(std::string_view hostMessage, std::string_view mfSpec);
// The box's title and lines as stderr gets them, without the blanks that pad a field.
std::vector<std::string> ResultBoxText(const ResultBox& box);

}  // namespace tavro
