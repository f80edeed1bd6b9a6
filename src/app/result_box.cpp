#include "app/result_box.h"

#include <string>
#include <vector>

#include "console/console.h"
#include "console/status_screen.h"
#include "core/run_state.h"

namespace tavro {

namespace {

constexpr uint8_t kBoxBody = 0x70;

// What a host's message says went wrong, by the words it says it in, and what to do.
struct HostCause {
    std::string_view words;
    const char* advice;   // %s: the mainframe file
};

constexpr HostCause kHostCauses[] = {
    {"NOT FOUND", "The host has no data set %s: check its name."},
    {"FILE NAME", "The host refuses the name %s: check how it is written."},
    {"DATA SET NAME", "The host refuses the name %s: check how it is written."},
    {"FULL", "The host ran out of room for %s: ask for more space."},
    {"WRITE ERROR", "The host could not write %s: check the data set and your access."},
};

std::string_view FirstWord(std::string_view text) {
    size_t begin = text.find_first_not_of(' ');
    if (begin == std::string_view::npos) return {};
    text.remove_prefix(begin);
    return text.substr(0, text.find(' '));
}

}  // namespace

std::string HostErrorAdvice(std::string_view hostMessage, std::string_view mfSpec) {
    std::string name(FirstWord(mfSpec));
    for (const HostCause& cause : kHostCauses)
        if (hostMessage.find(cause.words) != std::string_view::npos && !name.empty())
            return FormatMessage(cause.advice, name.c_str());
    return "The host canceled the transfer: check your options.";
}

std::vector<std::string> ResultBoxText(const ResultBox& box) {
    std::vector<std::string> text{box.title};
    for (const BoxLine& line : box.lines) text.push_back(line.text.substr(0, line.text.find_last_not_of(' ') + 1));
    return text;
}

// A later box (an error while the run closes) replaces the one the display showed.
void ShowResultBox(Console& console, RunState& runState, const ResultBox& box) {
    const BoxArea& area = box.area;
    DrawBox(console, area.left, area.top, area.right, area.bottom, box.title, box.titleAttr, kBoxBody);
    // The lines hold messages with names from the user and the host's own words.
    for (const BoxLine& line : box.lines)
        PutField(console, line.column, line.row, EscapedText(line.text), line.width, kBoxBody);
    if (console.onTerminal) runState.finalBox = ResultBoxText(box);
    else ConsolePlainLines(console, ResultBoxText(box));
}

}  // namespace tavro
