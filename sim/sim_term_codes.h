// What each terminal type understands, as the converter paints with it: one row of forms per
// type. Empty entries are forms the type does not have.
#pragma once

#include <array>
#include <span>
#include <string_view>

#include "sim_painter.h"

namespace hostsim {

struct ClearForm {
    std::string_view bytes;
    bool homes;  // the cursor ends at (0, 0)
};

struct TermCodes {
    bool csi;                       // control sequences: counted moves, ESC [ row ; column H
    bool lineAndColumn;             // ESC [ row and ESC ] column, each alone
    std::string_view addressLeads;  // second bytes of ESC lead row+32 column+32 ("" with csi)
    bool repeat;                    // ESC ] count+32 character writes it count (6..80) times
    std::array<std::string_view, 2> up;
    std::array<std::string_view, 2> down;
    std::array<std::string_view, 2> right;
    std::array<std::string_view, 2> left;  // besides BS, which every type has
    std::array<std::string_view, 4> home;
    std::array<ClearForm, 3> clearScreen;
    std::array<std::string_view, 2> clearLine;  // to the end of the row
    std::array<std::string_view, 2> clearRest;  // to the end of the screen
    std::span<const std::string_view> noise;    // recognised and ignored
};

const TermCodes& CodesOf(TermType type);

}  // namespace hostsim
