#include "app/result_box.h"

#include "console/console.h"
#include "console/status_screen.h"
#include "core/run_state.h"

namespace {
constexpr uint8_t kBoxBody = 0x70;
}

void ShowResultBox(const ResultBox& box) {
    const BoxArea& area = box.area;
    DrawBox(area.left, area.top, area.right, area.bottom, box.title, box.titleAttr, kBoxBody);
    // The lines hold messages with names from the user and the host's own words.
    for (const BoxLine& line : box.lines)
        PutField(line.column, line.row, EscapedText(line.text), line.width, kBoxBody);
    if (console.onTerminal) return;
    ConsolePlainLine(box.title);
    for (const BoxLine& line : box.lines) ConsolePlainLine(line.text);
}
