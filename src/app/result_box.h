// The boxes that end a run (ERROR, SUCCESS, HOST ERROR): drawn over the status
// display, or printed on stderr as plain lines when nothing is drawn.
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

void ShowResultBox(const ResultBox& box);
