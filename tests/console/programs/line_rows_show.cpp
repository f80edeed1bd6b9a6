// The status display of a run over several lines, shown in the terminal it runs
// in: the boxes as a run draws them, then rows that move as lines would, for a
// test to capture.  It ends, restoring the terminal, once the file named by its
// second argument exists (or after a minute).
//   line_rows_show LINES DONE-FILE
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "console/console.h"
#include "console/keyboard.h"
#include "console/line_rows.h"
#include "console/status_screen.h"
#include "core/settings.h"

using namespace tavro;

namespace {

constexpr auto kStep = std::chrono::milliseconds(50);

void DrawRunScreen(Console& console, const Settings& settings) {
    ShowBanner(console);
    ShowSettings(console, settings);
    ShowConnectionBox(console);
    ShowConnectionLines(console, "Port: LOCAL", "3 lines");
    ShowBatchBox(console);
    ShowStatusBox(console);
    ShowTimeBox(console);
}

// Line n moves n x 100 bytes a step: the last lines are the busiest.  Line 1 has
// done its job.
void MoveLines(Console& console, LineRows& rows, int lines, int step) {
    for (int line = 1; line <= lines; ++line) {
        LineRowView view;
        view.state = line == 1 ? LineState::Done : LineState::Running;
        view.job = line;
        view.direction = line % 2 == 0 ? Direction::Download : Direction::Upload;
        view.pcFile = "/data/out/FILE" + std::to_string(line) + ".DAT";
        view.mfSpec = "FILE" + std::to_string(line);
        view.bytesDone = static_cast<uint64_t>(line) * 100 * static_cast<uint64_t>(line == 1 ? 1 : step);
        view.cps = static_cast<uint64_t>(line) * 100;
        view.retries = static_cast<unsigned>(line % 3);
        ShowLineRow(console, rows, line, view);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    int lines = std::atoi(argv[1]);
    std::filesystem::path done = argv[2];
    Settings settings;
    Console console;
    Keyboard keyboard;
    ConsoleStart(console, keyboard);
    DrawRunScreen(console, settings);
    LineRows rows;
    SetLineCount(console, rows, lines);
    for (int line = 1; line <= lines; ++line)
        StartBatchJob(console, rows, line, line, {Direction::Upload, "FILE" + std::to_string(line) + ".DAT", "X"});
    EndBatchJob(console, rows, 1, true);
    for (int step = 1; step <= 1200 && !std::filesystem::exists(done); ++step) {
        MoveLines(console, rows, lines, step);
        ConsoleRefresh(console, true);
        std::this_thread::sleep_for(kStep);
    }
    ConsoleStop(console);
    return 0;
}
