#include "xfer/answer_watch.h"

#include <algorithm>

#include "core/settings.h"
#include "xfer/frame_codec.h"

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

// The host's frames are told by the letter in the first cell and end with the
// cursor in that frame's place; a letter without the cursor there is a frame
// whose paint goes on.  A blank top row is a cleared screen whose top row, where
// every host screen begins, is still to come.
bool PaintUnderWay(const HostScreen& screen) {
    switch (FrameTypeOf(screen.cells[0])) {
        case FrameType::Data:
        case FrameType::Closing:
            return !CursorAtFrameEnd(screen);
        case FrameType::Prompt:
        case FrameType::Rejected:
            return !CursorAtPromptCell(screen);
        case FrameType::None:
            break;
    }
    return TopRowBlank(screen);
}

bool OnlyEchoSince(const ScreenMark& mark, const HostScreen& screen, const Settings& settings) {
    if (screen.cursorCell < mark.cursor) return false;
    for (uint16_t i = 0; i < kScreenColumns; ++i) {
        if (screen.cells[i] == mark.top[i]) continue;
        bool echoed = i >= mark.cursor && i < screen.cursorCell;
        bool clock = settings.xclockEnabled && i == settings.xclockCell;
        if (!echoed && !clock) return false;
    }
    return true;
}

}  // namespace

ScreenMark MarkOf(const HostScreen& screen) {
    ScreenMark mark{};
    std::copy(screen.cells, screen.cells + kScreenColumns, mark.top.begin());
    mark.cursor = screen.cursorCell;
    return mark;
}

AnswerSeen JudgeAnswer(const ScreenMark& mark, const HostScreen& screen, const Settings& settings) {
    if (OnlyEchoSince(mark, screen, settings)) return AnswerSeen::None;
    return PaintUnderWay(screen) ? AnswerSeen::Painting : AnswerSeen::Painted;
}
