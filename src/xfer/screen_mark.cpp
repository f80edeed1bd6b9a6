// The "seen" mark of the host screen, taken when a key goes out.
#include "xfer/screen_mark.h"

#include <algorithm>

namespace tavro {

namespace {

// Copies the cells, so the mark keeps its values while the live screen is painted on; a change
// below row 0 that leaves the cursor in place goes unnoticed.
ScreenMark MarkOf(const HostScreen& screen, bool topRowMustChange) {
    ScreenMark mark;
    std::copy_n(screen.cells, kScreenColumns, mark.topRow.begin());
    mark.cursorCell = screen.cursorCell;
    mark.taken = true;
    mark.topRowMustChange = topRowMustChange;
    return mark;
}

bool TopRowAsMarked(const ScreenMark& mark, const HostScreen& screen) {
    return std::equal(mark.topRow.begin(), mark.topRow.end(), screen.cells);
}

}  // namespace

void MarkScreenSeen(ScreenMark& mark, const HostScreen& screen) { mark = MarkOf(screen, false); }

void MarkScreenBeforeCommand(ScreenMark& mark, const HostScreen& screen) { mark = MarkOf(screen, true); }

bool IsHostAnswer(const ScreenMark& mark, const HostScreen& screen) {
    if (!mark.taken || !TopRowAsMarked(mark, screen)) return true;
    // Row 0 is unchanged here, so the cursor decides: a move from cell 80 to 85 is an answer after
    // MarkScreenSeen, but not after MarkScreenBeforeCommand.
    return !mark.topRowMustChange && screen.cursorCell != mark.cursorCell;
}

}  // namespace tavro
