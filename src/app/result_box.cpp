#include "app/result_box.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "console/status_screen.h"
#include "core/run_state.h"

namespace {
constexpr uint8_t kBoxBody = 0x70;
}

std::vector<std::string> ResultBoxText(const ResultBox& box) {
    std::vector<std::string> text{box.title};
    for (const BoxLine& line : box.lines) text.push_back(line.text.substr(0, line.text.find_last_not_of(' ') + 1));
    return text;
}

// A later box (an error while the run closes) replaces the one the display showed.
void ShowResultBox(RunState& runState, const ResultBox& box) {
    const BoxArea& area = box.area;
    DrawBox(area.left, area.top, area.right, area.bottom, box.title, box.titleAttr, kBoxBody);
    // The lines hold messages with names from the user and the host's own words.
    for (const BoxLine& line : box.lines)
        PutField(line.column, line.row, EscapedText(line.text), line.width, kBoxBody);
    if (console.onTerminal) runState.finalBox = ResultBoxText(box);
    else ConsolePlainLines(ResultBoxText(box));
}
