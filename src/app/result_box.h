// The boxes that end a run (ERROR, SUCCESS, HOST ERROR): drawn over the status
// display, and said on stderr as plain lines: at once when nothing is drawn, once
// the terminal is restored when the display shows them.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "console/status_layout.h"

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

struct RunState;

// A box the display shows is kept in runState.finalBox for after the display.
void ShowResultBox(RunState& runState, const ResultBox& box);
// The box's title and lines as stderr gets them, without the blanks that pad a field.
std::vector<std::string> ResultBoxText(const ResultBox& box);
