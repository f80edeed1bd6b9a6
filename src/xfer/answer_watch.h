// How a frame wait tells a host that has not answered yet from one whose answer
// came out wrong: the screen against the mark of the last key (screen_mark.h), the
// echo of what was typed, a paint still under way, and the settle time of a line.
#pragma once
#include <array>
#include <cstdint>

#include "term/host_screen.h"
#include "xfer/screen_mark.h"

namespace tavro {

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

// Quiet after which a painted answer is complete, in microseconds.  A converter
// sends one screen without pauses of its own; the gaps it may leave inside one
// (after clearing the screen, after the first cells of a frame, as the host's data
// reach it) are waited for by the rules of a paint under way, so what the settle
// time has to cover is the end of a paint: a few dozen character times of the
// line (96 characters at 9600 baud, 384 at 38400) and a scheduler's delay on
// either side.  At 1200 baud, the slowest BAUD= offers, it is 12 characters: a
// line that slow still brings its characters without pauses.
constexpr uint64_t kSettleMicroseconds = 100000;

}  // namespace tavro
