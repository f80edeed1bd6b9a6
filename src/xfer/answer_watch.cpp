#include "xfer/answer_watch.h"

#include <algorithm>

#include "core/settings.h"
#include "xfer/frame_codec.h"

namespace tavro {

namespace {

// Where the host leaves the cursor after each kind of frame.
constexpr int16_t kFrameEndColumn = 75;
constexpr int16_t kFrameEndRow = 23;

bool CursorAtFrameEnd(const HostScreen& screen) {
    return screen.row == kFrameEndRow && screen.column == kFrameEndColumn;
}

// An upload prompt leaves the cursor at column 4 of row 0, or at its start.
bool CursorAtPromptCell(const HostScreen& screen) {
    return screen.row == 0 && (screen.column == 4 || screen.column == 0);
}

bool TopRowBlank(const HostScreen& screen) {
    return std::all_of(screen.cells, screen.cells + kScreenColumns, [](uint8_t c) { return c == ' '; });
}

// The sequence character of a frame being painted: not painted yet while the cursor
// has not passed its cell, else the awaited one.
bool SequenceSoFar(const HostScreen& screen, uint16_t column, const AwaitedFrames& awaited) {
    return screen.cursorCell <= column || screen.cells[column] == awaited.sequenceChar;
}

// The host's frames are told by the letter in the first cell and end with the
// cursor in that frame's place; an awaited letter and sequence without the cursor
// there are a frame whose paint goes on.  A blank top row is a cleared screen whose
// top row, where every host screen begins, is still to come.  Any other screen is
// one whose paint is over, damaged if it is no frame.
bool PaintUnderWay(const HostScreen& screen, const AwaitedFrames& awaited) {
    switch (FrameTypeOf(screen.cells[0])) {
        case FrameType::Data:
            return !awaited.upload && !CursorAtFrameEnd(screen) && SequenceSoFar(screen, 1, awaited);
        case FrameType::Closing:
            return !CursorAtFrameEnd(screen) && SequenceSoFar(screen, 1, awaited);
        case FrameType::Prompt:
            return awaited.upload && !CursorAtPromptCell(screen) && SequenceSoFar(screen, 3, awaited);
        case FrameType::Rejected:
            return awaited.upload && !CursorAtPromptCell(screen);
        case FrameType::None:
            break;
    }
    return TopRowBlank(screen);
}

bool OnlyEchoSince(const ScreenMark& mark, const HostScreen& screen, const Settings& settings) {
    if (screen.cursorCell < mark.cursorCell) return false;
    for (uint16_t i = 0; i < kScreenColumns; ++i) {
        if (screen.cells[i] == mark.topRow[i]) continue;
        bool echoed = i >= mark.cursorCell && i < screen.cursorCell;
        bool clock = settings.xclockEnabled && i == settings.xclockCell;
        if (!echoed && !clock) return false;
    }
    return true;
}

}  // namespace

AnswerSeen JudgeAnswer(const ScreenMark& mark, const HostScreen& screen, const Settings& settings,
                       const AwaitedFrames& awaited) {
    if (OnlyEchoSince(mark, screen, settings)) return AnswerSeen::None;
    return PaintUnderWay(screen, awaited) ? AnswerSeen::Painting : AnswerSeen::Painted;
}

}  // namespace tavro
