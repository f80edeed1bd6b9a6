// The STATUS and BATCH PROGRESS boxes of a run over several lines: a row per
// line with the totals above them, and the batch list marked with the lines.
// Every change redraws the box's rows whole from the LineRows: a handful of
// fields, and no row can be left showing what another line said.
#include "console/line_rows.h"

#include <algorithm>
#include <vector>

#include "console/status_layout.h"
#include "console/status_screen.h"
#include "console/transfer_lines.h"
#include "console/wait_display.h"
#include "xfer/transfer.h"

namespace tavro {

namespace {

// Attributes are PC bytes, background in the high digit and foreground in the low one: labels and
// values share background 7, so a row blanked with kLabelAttr stays one surface when values are
// put on it.
constexpr uint8_t kLabelAttr = 0x71;
constexpr uint8_t kValueAttr = 0x70;
constexpr uint8_t kErrorAttr = 0x4E;   // as the "!" of a failed batch line
constexpr uint8_t kLinesTitleAttr = 0x1F;   // neither the upload's green nor the download's red

constexpr char kMarkUpload = 0x1A;     // → : from the PC to the host
constexpr char kMarkDownload = 0x1B;   // ← : from the host to the PC
constexpr char kMarkIdle = static_cast<char>(250);
constexpr char kMarkDone = static_cast<char>(251);
constexpr char kMarkFailed = '!';
constexpr char kMarkClosed = '-';
constexpr char kMarkTotals = static_cast<char>(228);   // Σ

constexpr const StatusLayout& at = kLayout;

// A count in a field of width cells: as it is while it fits, else rounded to
// thousands, millions, ... with the letter of the unit ("98765k", "1M").
std::string CompactNumber(uint64_t value, int width) {
    // Each unit is rounded from the original value, not from the text before it, so rounding
    // errors do not add up. With width 4, 999999 first becomes "1000k", which is still too long,
    // and then "1M". The largest unit size is 10^18, which fits 64 bits, and the largest value
    // gives "18E", so a width of 3 or more holds any count.
    static constexpr const char* kUnits = "kMGTPE";
    std::string text = FormatMessage("%llu", static_cast<unsigned long long>(value));
    uint64_t unitSize = 1;
    for (const char* unit = kUnits; text.size() > static_cast<size_t>(width) && *unit != '\0'; ++unit) {
        unitSize *= 1000;
        uint64_t units = value / unitSize + (value % unitSize >= unitSize / 2 ? 1 : 0);
        text = FormatMessage("%llu%c", static_cast<unsigned long long>(units), *unit);
    }
    return text;
}

std::string RightAligned(std::string text, int width) {
    // Text already as long as the field or longer comes back uncut.
    if (text.size() < static_cast<size_t>(width)) text.insert(0, static_cast<size_t>(width) - text.size(), ' ');
    return text;
}

void PutNumber(Console& console, int column, int row, uint64_t value, int width) {
    // The number is padded to the full width, so a shorter one also overwrites the digits of a
    // longer one before it.
    PutField(console, column, row, RightAligned(CompactNumber(value, width), width), width, kValueAttr);
}

// The name a row has room for: the file's own name, without its directory.
std::string FileName(const std::string& path) {
    size_t slash = path.find_last_of('/');
    // A path that ends in a slash is kept whole, since the part after the slash would be an empty
    // name.
    if (slash == std::string::npos || slash + 1 == path.size()) return path;
    return path.substr(slash + 1);
}

// The three numbers that a line's row, the totals row and the row for the remaining lines have in
// common, so that PutFigures can write all of them in the same columns.
struct Figures {
    uint64_t bytes = 0;
    uint64_t cps = 0;
    uint64_t retries = 0;
};

// The figures of the line's job; a rate only while it is in hand.
Figures FiguresOf(const LineRow& row) {
    const LineRowView& view = row.view;
    // LineRowOf works out a rate for an ended job too, and a closed line keeps its last view.
    // Without this test those old rates would be summed into the totals as if data were still
    // moving.
    return {view.bytesDone, view.state == LineState::Running ? view.cps : 0, view.retries};
}

// What the line has moved in the run, its earlier jobs included.
Figures RunFiguresOf(const LineRow& row) {
    // Only the totals row uses these figures. The line rows use FiguresOf, so once a line is on
    // its second job the rows can add up to less than the totals above them. The rate has no
    // earlier part to add.
    Figures figures = FiguresOf(row);
    figures.bytes += row.earlierBytes;
    figures.retries += row.earlierRetries;
    return figures;
}

void Add(Figures& sum, const Figures& more) {
    sum.bytes += more.bytes;
    sum.cps += more.cps;
    sum.retries += more.retries;
}

void PutFigures(Console& console, int row, const Figures& figures) {
    PutNumber(console, at.lineBytesColumn, row, figures.bytes, at.lineBytesWidth);
    PutNumber(console, at.lineCpsColumn, row, figures.cps, at.lineCpsWidth);
    PutNumber(console, at.lineRetriesColumn, row, figures.retries, at.lineRetriesWidth);
}

void BlankRow(Console& console, int row) {
    // The box's left and right border columns are left out, so redrawing a row does not cut into
    // the frame.
    const BoxArea& box = at.statusBox;
    FillRect(console, box.left + 1, row, box.right - 1, row, ' ', kLabelAttr);
}

void PutMark(Console& console, int column, int row, char mark, uint8_t attr) {
    const char text[] = {mark, '\0'};
    PutField(console, column, row, text, 1, attr);
}

// Only a running line shows a direction; the other states have one mark for uploads and downloads
// alike.
char RowMark(const LineRowView& view) {
    switch (view.state) {
        case LineState::Idle: return kMarkIdle;
        case LineState::Running: return view.direction == Direction::Upload ? kMarkUpload : kMarkDownload;
        case LineState::Done: return kMarkDone;
        case LineState::Failed: return kMarkFailed;
        case LineState::Closed: return kMarkClosed;
    }
    return kMarkIdle;
}

void DrawLine(Console& console, const LineRows& rows, int index, int row) {
    // index counts from 0, while the number shown and the line argument of the public functions
    // count from 1.
    const LineRow& line = rows.rows[static_cast<size_t>(index)];
    BlankRow(console, row);
    PutField(console, at.lineNumberColumn, row, RightAligned(FormatMessage("%d", index + 1), at.lineNumberWidth),
             at.lineNumberWidth, kLabelAttr);
    PutMark(console, at.lineMarkColumn, row, RowMark(line.view),
            line.view.state == LineState::Failed ? kErrorAttr : kValueAttr);
    PutField(console, at.lineFileColumn, row, EscapedText(FileName(line.view.pcFile)), at.lineFileWidth, kValueAttr);
    PutFigures(console, row, FiguresOf(line));
}

int LinesRunning(const LineRows& rows) {
    // Just the first lineCount entries belong to the run; the entries after them are left out here
    // and in the sums.
    return static_cast<int>(std::count_if(rows.rows.begin(), rows.rows.begin() + rows.lineCount,
                                          [](const LineRow& row) { return row.view.state == LineState::Running; }));
}

void DrawTotals(Console& console, const LineRows& rows) {
    int row = at.lineTotalsRow;
    Figures all;
    // The sum covers every line of the run, with or without a row of its own, and includes earlier
    // jobs. With 3 of 8 lines running the row reads "3/8 busy".
    for (int index = 0; index < rows.lineCount; ++index) Add(all, RunFiguresOf(rows.rows[static_cast<size_t>(index)]));
    BlankRow(console, row);
    PutMark(console, at.lineMarkColumn, row, kMarkTotals, kLabelAttr);
    PutField(console, at.lineFileColumn, row, FormatMessage("%d/%d busy", LinesRunning(rows), rows.lineCount),
             at.lineFileWidth, kLabelAttr);
    PutFigures(console, row, all);
}

// Whether line a is busier than line b (see line_rows.h).
bool Busier(const LineRows& rows, int a, int b) {
    const LineRow& first = rows.rows[static_cast<size_t>(a)];
    const LineRow& second = rows.rows[static_cast<size_t>(b)];
    bool firstRuns = first.view.state == LineState::Running;
    bool secondRuns = second.view.state == LineState::Running;
    // A running line goes before one that is not, even at a rate of 0. Among equals the higher
    // rate wins, then the later change stamp.
    if (firstRuns != secondRuns) return firstRuns;
    uint64_t firstRate = FiguresOf(first).cps;
    uint64_t secondRate = FiguresOf(second).cps;
    if (firstRate != secondRate) return firstRate > secondRate;
    if (first.changed != second.changed) return first.changed > second.changed;
    // The line number settles what is still equal, so two different lines never tie and the choice
    // of rows does not flicker between redraws.
    return a < b;
}

// The lines that have a row of their own, in the order of their numbers.
std::vector<int> LinesShown(const LineRows& rows) {
    std::vector<int> lines(static_cast<size_t>(rows.lineCount));
    for (int index = 0; index < rows.lineCount; ++index) lines[static_cast<size_t>(index)] = index;
    if (rows.lineCount <= LineRowsShown()) return lines;
    // The last row counts the rest.
    auto kept = static_cast<size_t>(LineRowsShown() - 1);
    // Only the first kept places are sorted; what follows is in no particular order and is cut off
    // by the resize. If the box had 8 line rows and the run 12 lines, the 7 busiest would keep a
    // row and the eighth would read "+5 more lines".
    std::partial_sort(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(kept), lines.end(),
                      [&](int a, int b) { return Busier(rows, a, b); });
    lines.resize(kept);
    // Back to number order, so that lines do not swap rows whenever their rates overtake each
    // other.
    std::sort(lines.begin(), lines.end());
    return lines;
}

void DrawRest(Console& console, const LineRows& rows, const std::vector<int>& shown, int row) {
    // The rest is summed with FiguresOf, the current or last job of each line, to match the line
    // rows above it and not the run totals.
    Figures rest;
    for (int index = 0; index < rows.lineCount; ++index)
        if (std::find(shown.begin(), shown.end(), index) == shown.end())
            Add(rest, FiguresOf(rows.rows[static_cast<size_t>(index)]));
    BlankRow(console, row);
    int others = rows.lineCount - static_cast<int>(shown.size());
    PutField(console, at.lineNumberColumn, row, FormatMessage("+%d more lines", others), at.lineRestWidth, kLabelAttr);
    PutFigures(console, row, rest);
}

void DrawLineRows(Console& console, const LineRows& rows) {
    DrawTotals(console, rows);
    std::vector<int> shown = LinesShown(rows);
    int row = at.lineFirstRow;
    for (int index : shown) DrawLine(console, rows, index, row++);
    // LinesShown leaves a row free whenever it drops lines, so this extra row still lies inside
    // the box.
    if (static_cast<int>(shown.size()) < rows.lineCount) DrawRest(console, rows, shown, row++);
    // Rows below the last one used are blanked down to the box's bottom, or they would keep what
    // was drawn there before.
    for (; row <= at.statusBox.bottom; ++row) BlankRow(console, row);
}

// No row with one line: the display is then the single transfer's.
LineRow* RowOf(LineRows& rows, int line) {
    // Lines count from 1. A null result makes the callers leave the rows alone, so a line number
    // out of range is ignored.
    if (rows.lineCount == 1 || line < 1 || line > rows.lineCount) return nullptr;
    return &rows.rows[static_cast<size_t>(line - 1)];
}

// The batch list, newest at the box's bottom row.
void DrawBatchEntry(Console& console, const BatchEntry* entry, int row) {
    // A slot without a job is cleared from the line column to the end of the name column.
    if (entry == nullptr) {
        PutField(console, at.batchLineColumn, row, "", at.batchNameColumn + at.batchNameWidth - at.batchLineColumn,
                 kValueAttr);
        return;
    }
    // A job in hand shows the number of its line and its name in the value colour; a finished one
    // gives up the number for a mark and its name drops to the label colour.
    uint8_t nameAttr = entry->finished ? kLabelAttr : kValueAttr;
    if (entry->finished) {
        PutField(console, at.batchLineColumn, row, "", at.batchLineWidth, kValueAttr);
        PutMark(console, at.batchMarkColumn, row, entry->completed ? kMarkDone : kMarkFailed,
                entry->completed ? kLabelAttr : kErrorAttr);
    } else {
        PutField(console, at.batchLineColumn, row, RightAligned(FormatMessage("%d", entry->line), at.batchLineWidth),
                 at.batchLineWidth, kValueAttr);
    }
    PutField(console, at.batchNameColumn, row, EscapedText(entry->pcFile), at.batchNameWidth, nameAttr);
}

void DrawBatch(Console& console, const LineRows& rows) {
    int top = at.batchBox.top + 1;
    // The unused slots come first. With 5 rows and 2 jobs, empty is 3: slots 0 to 2 get a negative
    // index and are cleared, slot 3 shows entry 0 and slot 4, the bottom row, the newest.
    int empty = kBatchRowsShown - rows.batchShown;
    for (int slot = 0; slot < kBatchRowsShown; ++slot) {
        int index = slot - empty;
        DrawBatchEntry(console, index >= 0 ? &rows.batch[static_cast<size_t>(index)] : nullptr, top + slot);
    }
}

void ClearTimeBoxLine(Console& console, int row, uint8_t attr) {
    // Unlike BlankRow this covers the box's full width, its first and last columns included.
    const BoxArea& box = at.timeBox;
    FillRect(console, box.left, row, box.right, row, ' ', attr);
}

void DrawLinesTimeBox(Console& console, int lines) {
    const BoxArea& box = at.timeBox;
    std::string title = FormatMessage("IND$FILE ON %d LINES - Press ESC to abort", lines);
    ClearTimeBoxLine(console, box.top, kLinesTitleAttr);
    // Half the title's length goes to the left of the centre: for 3 lines the title has 40
    // characters and starts 20 columns before it.
    PutField(console, CentreOf(box) - static_cast<int>(title.size()) / 2, box.top, title, 0, kLinesTitleAttr);
    ClearTimeBoxLine(console, at.fileRow, kValueAttr);
    ClearTimeBoxLine(console, at.clockRow, kLabelAttr);
}

std::string LabelOf(const LineRows& rows, int line) { return LineLabel(line, rows.lineCount); }

}  // namespace

// Both end rows count: a first row of 10 and a bottom of 15 would give 6. The row for the
// remaining lines is one of them.
int LineRowsShown() { return at.statusBox.bottom - at.lineFirstRow + 1; }

void SetLineCount(Console& console, LineRows& rows, int lines) {
    // Everything kept for the lines is dropped, the batch list and the earlier jobs' totals
    // included, so this belongs before the first job of a run.
    rows = LineRows{};
    // A count of 0 or less becomes 1, and one above kMostLineRows is cut to it, which keeps every
    // later index within the rows.
    rows.lineCount = std::clamp(lines, 1, kMostLineRows);
    if (rows.lineCount == 1) return;
    DrawLineRows(console, rows);
    DrawLinesTimeBox(console, rows.lineCount);
}

void ShowLineRow(Console& console, LineRows& rows, int line, const LineRowView& view) {
    LineRow* row = RowOf(rows, line);
    if (row == nullptr) return;
    // A new job: the one before it stays in the line's totals.
    if (view.job != row->view.job && row->view.job != 0) {
        row->earlierBytes += row->view.bytesDone;
        row->earlierRetries += row->view.retries;
    }
    // The stamp comes from one counter for all lines, so a larger one means a later change. A new
    // rate or retry count alone does not renew it.
    if (view.state != row->view.state || view.job != row->view.job || view.bytesDone != row->view.bytesDone)
        row->changed = ++rows.changes;
    row->view = view;
    DrawLineRows(console, rows);
}

LineRowView LineRowOf(const TransferState& transfer, int job, LineState state) {
    constexpr uint64_t kMicrosPerSecond = 1'000'000;
    uint64_t micros = TransferElapsedMicros(transfer);
    uint64_t bytes = transfer.bytesDone;
    // The quotient first, so that no product passes 64 bits.
    uint64_t cps = micros == 0 ? 0 : bytes / micros * kMicrosPerSecond + bytes % micros * kMicrosPerSecond / micros;
    // The values are matched to LineRowView's members by position, so a change of their order
    // there has to be made here too.
    return {state,          job,          transfer.job.direction, transfer.job.pcFile, transfer.job.mfSpec,
            transfer.bytesDone, transfer.fileSize, cps, transfer.retries};
}

void ShowLineHeader(Console& console, LineRows& rows, int line, int job, const TransferState& transfer) {
    LineRow* row = RowOf(rows, line);
    if (row == nullptr) return;
    ShowLineRow(console, rows, line, LineRowOf(transfer, job, LineState::Running));
    // Each line keeps its own progress record, so the start of a job here does not disturb when
    // another line's next progress line is due.
    row->progressLines = ProgressLines{};
    const TransferJob& begun = transfer.job;
    // All lines share this row, which shows the job begun last, whichever line it is on.
    ClearTimeBoxLine(console, at.fileRow, kValueAttr);
    PutCentredLine(console, at.fileRow, LabelOf(rows, line) + begun.pcFile +
                                   (begun.direction == Direction::Upload ? "  --->  " : "  <---  ") + begun.mfSpec);
}

void ShowLineProgress(Console& console, LineRows& rows, int line, const TransferState& transfer) {
    LineRow* row = RowOf(rows, line);
    if (row == nullptr) return;
    // The job number is taken from the row, where ShowLineHeader put it; progress for a job whose
    // header was not shown would count towards the line's previous one.
    ShowLineRow(console, rows, line, LineRowOf(transfer, row->view.job, LineState::Running));
    ReportProgressLine(console, transfer, LabelOf(rows, line), row->progressLines);
}

void ShowLineEnd(Console& console, LineRows& rows, int line, const TransferState& transfer) {
    LineRow* row = RowOf(rows, line);
    if (row == nullptr) return;
    // The job counts as done only if its completion was found, whatever number of bytes was moved.
    // Its figures stay in the row until the line's next job moves them to the earlier ones.
    LineState state = transfer.completionFound ? LineState::Done : LineState::Failed;
    ShowLineRow(console, rows, line, LineRowOf(transfer, row->view.job, state));
}

void ShowLineMessage(Console& console, LineRows& rows, int line, std::string_view text) {
    // There is no check of the line here, so messages are shown in a run with one line as well.
    ShowMessage(console, LabelOf(rows, line) + std::string(text));
}

void ShowLineRetry(Console& console, LineRows& rows, int line, std::string_view text, unsigned retries) {
    ShowMessageOnDisplay(console, LabelOf(rows, line) + std::string(text));
    LineRow* row = RowOf(rows, line);
    if (row == nullptr) return;
    // A copy with a new retry count goes through ShowLineRow; state, job and bytes are unchanged,
    // so the line does not gain a later change stamp.
    LineRowView view = row->view;
    view.retries = retries;
    ShowLineRow(console, rows, line, view);
}

void ShowLineFrameWait(Console& console, LineRows& rows, int line, const TransferState& transfer,
                       unsigned quietSeconds) {
    LineRow* row = RowOf(rows, line);
    if (row == nullptr) return;
    // 0 quiet seconds mean that the wait is over. The message is restored only if this line's wait
    // had replaced it, and both flags are cleared so that the next wait can report again.
    if (quietSeconds == 0) {
        if (row->waitMessageShown) RestoreMessage(console);
        row->waitMessageShown = row->waitLineShown = false;
        return;
    }
    if (quietSeconds < kWaitMessageSeconds) return;
    std::string text = LabelOf(rows, line) + FrameWaitText(transfer, quietSeconds);
    ShowPassingMessage(console, text);
    row->waitMessageShown = true;
    // The passing message is renewed with each call, but the plain line is written once per wait,
    // and only when no display is shown.
    if (!console.onTerminal && !row->waitLineShown && quietSeconds >= kWaitLineSeconds) {
        ConsolePlainLine(console, text);
        row->waitLineShown = true;
    }
}

void ShowLineClosed(Console& console, LineRows& rows, int line) {
    LineRow* row = RowOf(rows, line);
    if (row == nullptr) return;
    LineRowView view = row->view;
    // Only the state changes, so the closed line keeps its last file name, bytes and retries,
    // which still count in the totals.
    view.state = LineState::Closed;
    ShowLineRow(console, rows, line, view);
}

void StartBatchJob(Console& console, LineRows& rows, int job, int line, const TransferJob& transferJob) {
    if (rows.lineCount == 1) return;
    // A full list makes room with its oldest finished job, so that a running job
    // leaves it only when every job listed is running.
    if (rows.batchShown == kBatchRowsShown) {
        auto leaving = std::find_if(rows.batch.begin(), rows.batch.end(), [](const BatchEntry& e) { return e.finished; });
        if (leaving == rows.batch.end()) leaving = rows.batch.begin();
        // The later entries move up one place, which keeps the list in starting order and frees
        // the last slot for the new job. A full list of A running, B finished and C running
        // becomes A, C and the new job.
        std::move(leaving + 1, rows.batch.end(), leaving);
        --rows.batchShown;
    }
    rows.batch[static_cast<size_t>(rows.batchShown++)] = BatchEntry{job, line, transferJob.pcFile, false, false};
    DrawBatch(console, rows);
}

void EndBatchJob(Console& console, LineRows& rows, int job, bool completed) {
    if (rows.lineCount == 1) return;
    // The search stops at the entries in use, because slots behind them can still hold old jobs.
    auto shown = rows.batch.begin() + rows.batchShown;
    auto entry = std::find_if(rows.batch.begin(), shown, [&](const BatchEntry& e) { return e.job == job; });
    // A job that has already left the full list is not found, and there is nothing to mark or
    // redraw.
    if (entry == shown) return;
    entry->finished = true;
    entry->completed = completed;
    DrawBatch(console, rows);
}

}  // namespace tavro
