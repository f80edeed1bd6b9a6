// The status display of a run over several lines (LINES= above 1).
//
// The layout stays that of one line; what changes is inside two boxes:
//   - STATUS: in place of the single transfer's counters, a totals row (lines
//     busy, bytes moved by every job of every line, the rate of the lines
//     together, retries) and below it one row per line: its number, a mark of its
//     state and direction, and of its job (the one in hand, or its last) the PC
//     file's name, bytes, rate and retries.  When the box has fewer rows than
//     there are lines, it shows the busiest lines and a last row "+N more lines"
//     with the figures of the rest added up.  Busiest: a line with a job in hand before
//     one without, then the higher rate, then the more recent change, then the
//     lower number; the rows shown keep the order of the line numbers, so that a
//     line does not jump about while it stays among them.
//   - BATCH PROGRESS: seven jobs, oldest at the top, as with one line, a running
//     job marked with the number of its line, a finished one with the check mark
//     or "!" wherever it stands in the list.  A new job takes the place of the
//     oldest finished one, or of the oldest when every job listed is running.
//   - The time box: its title bar says how many lines run and that ESC ends
//     them, its file line shows the job begun last with its line; its clock row,
//     which times one transfer, stays empty; the message line shows each line's
//     messages named for the line.
//
// The caller owns the LineRows of the run and serialises every call (the lines
// run on threads of their own and share one lock for the console); nothing here
// locks.  Lines are numbered from 1, as the user reads them.  With one line
// nothing here is called and the display is exactly that of one transfer.
//
// A line's transfer must not report through the single transfer's header and
// progress (ShowTransferHeader, RefreshProgress), which draw the STATUS box's
// counters over the rows: its transfer table calls, under the console's lock,
//     header            ShowLineHeader
//     message           ShowLineMessage
//     retry             ShowLineRetry
//     block status      nothing: the bar is one transfer's
//     error check, terminal type    as with one line (the SETTINGS box)
//     progress          ShowLineProgress
//     frame wait        ShowLineFrameWait
// and the run, around each job, StartBatchJob and ShowLineHeader's job number, then
// ShowLineEnd and EndBatchJob; a line's summary on stderr is
// LineLabel (transfer_lines.h) before TransferSummaryLine.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "core/run_state.h"

namespace tavro {

struct TransferState;

// The most lines a run may have, and so the most rows kept.
constexpr int kMostLineRows = 32;

enum class LineState : uint8_t {
    Idle,      // open, no job yet
    Running,   // a job in hand
    Done,      // its last job completed; waiting for the next, or finished
    Failed,    // its last job failed; the line stays in the run
    Closed,    // out of the run: it did not open, its link failed, or it has ended
};

// What a line's row shows.
struct LineRowView {
    LineState state = LineState::Idle;
    int job = 0;              // the job's number in the batch, from 1; 0 while it has none
    Direction direction = Direction::Upload;
    std::string pcFile;
    std::string mfSpec;
    uint64_t bytesDone = 0;
    uint64_t fileSize = 0;    // 0 where unknown (a download)
    uint64_t cps = 0;
    unsigned retries = 0;
};

// A line's row and what the totals keep of its earlier jobs.
struct LineRow {
    LineRowView view;
    uint64_t earlierBytes = 0;     // bytes of the line's jobs before the one shown
    uint64_t earlierRetries = 0;
    uint64_t changed = 0;          // LineRows::changes when its figures last moved
    ProgressLines progressLines;   // without a display: the line's last progress line
    // The line's frame wait in hand: it put its text on the message line; without
    // a display, it left its line on stderr.
    bool waitMessageShown = false;
    bool waitLineShown = false;
};

// One entry of the BATCH PROGRESS list.
struct BatchEntry {
    int job = 0;
    int line = 0;
    std::string pcFile;
    bool finished = false;
    bool completed = false;
};

constexpr int kBatchRowsShown = 7;

// The display's state for several lines, owned by the run.
struct LineRows {
    int lineCount = 1;
    std::array<LineRow, kMostLineRows> rows{};
    uint64_t changes = 0;   // counts the changes of any row, for "more recent"
    // The newest jobs, oldest first, as the BATCH PROGRESS box shows them.
    std::array<BatchEntry, kBatchRowsShown> batch{};
    int batchShown = 0;
};

// After ShowStatusBox: with more than one line the STATUS box is drawn again as
// the totals and the rows of every line, all idle; with one, nothing changes.
// Forgets what rows showed before.
void SetLineCount(Console& console, LineRows& rows, int lines);

// The line's row as the view has it, and the totals with it.
void ShowLineRow(Console& console, LineRows& rows, int line, const LineRowView& view);

// The row of a line's transfer: its job, figures and rate so far.
LineRowView LineRowOf(const TransferState& transfer, int job, LineState state);

// What a line's transfer reports, in place of the single transfer's header,
// progress and end: its row, and without a display its progress lines named
// for the line.
void ShowLineHeader(Console& console, LineRows& rows, int line, int job, const TransferState& transfer);
void ShowLineProgress(Console& console, LineRows& rows, int line, const TransferState& transfer);
// Done when the transfer found its completion message, else Failed.
void ShowLineEnd(Console& console, LineRows& rows, int line, const TransferState& transfer);
// The message line, and without a display a line on stderr, named for the line.
void ShowLineMessage(Console& console, LineRows& rows, int line, std::string_view text);
// A retry: the row's count, and the message on the display alone.
void ShowLineRetry(Console& console, LineRows& rows, int line, std::string_view text, unsigned retries);
// A frame wait that hears nothing, as with one line but named for it; the Time
// field belongs to no line and is left alone.  quietSeconds 0 ends it.
void ShowLineFrameWait(Console& console, LineRows& rows, int line, const TransferState& transfer,
                       unsigned quietSeconds);
// A line out of the run, its last row kept.
void ShowLineClosed(Console& console, LineRows& rows, int line);

// A job begun on a line: the newest entry of BATCH PROGRESS, marked with the line.
void StartBatchJob(Console& console, LineRows& rows, int job, int line, const TransferJob& transferJob);
// The job's mark becomes the check mark, or "!" when it did not complete, if it is
// still in the list.
void EndBatchJob(Console& console, LineRows& rows, int job, bool completed);

// The rows the STATUS box has for lines, below its totals row.
int LineRowsShown();

}  // namespace tavro
