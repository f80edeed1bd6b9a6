// How a frame wait tells a host that has not answered yet from one whose answer
// came out wrong: the screen against the mark of the last key (screen_mark.h), the
// echo of what was typed, a paint still under way, and the settle time of a line.
#pragma once
#include <array>
#include <cstdint>

#include "term/host_screen.h"
#include "xfer/screen_mark.h"

struct Settings;

// What the transfer can be answered with: A frames only in a download, B and <
// prompts only in an upload, C in both; and the sequence character it expects.
struct AwaitedFrames {
    bool upload;
    uint8_t sequenceChar;
};

enum class AnswerSeen : uint8_t {
    None,       // the marked screen, but for the echo of what was typed: the host has not answered
    Painting,   // an awaited frame's first cells are up and its last are not, or a cleared top row
    Painted,    // a new screen whose paint is over
};

// Judges the screen against the mark.  The echo of typed text moves the cursor
// forward and fills the cells it passes, so those cells and a cursor ahead of the
// mark are no answer; nor is the XCLOCK= cell, which the converter paints while
// the host is busy.
AnswerSeen JudgeAnswer(const ScreenMark& mark, const HostScreen& screen, const Settings& settings,
                       const AwaitedFrames& awaited);

// Ticks of quiet after which a painted answer is complete.  A converter paints
// one host screen as the host's data reach it; the gaps inside one screen are
// those of the host link and of the converter's buffering, well under a tenth of
// a second.  Half a second leaves a margin of five over that and costs a fortieth
// of TIMEOUT='s default.  A few dozen character times of the line would be less
// at every speed BAUD= offers (40 characters at 1200 baud: 0.33 s), and a slower
// line still brings its characters without pauses, so the line's speed does not
// enter: the converter's gaps decide.
constexpr uint32_t kSettleTicks = 9;
