// The engine of a run on several lines.
//
// The main thread opens the lines one after another, reads the batch, starts a
// thread per line that opened and then hears the keyboard for all of them: an ESC
// or an ending signal raises the run's end, which wakes every line's poll() and
// ends each with its CANCEL; a second one cuts what is left of their closing sends.
// Each line's thread takes the next job the dealer gives it, runs it as a run on
// one line would, and at the end sends its POSTAMBLE= and closes its port.  The
// totals are gathered when a job ends, under the dealer's lock; a line's results
// that only the end needs (reasons, advice, summaries) are gathered after the join.
#include "app/lines.h"

#include <poll.h>

#include <algorithm>
#include <cerrno>
#include <span>
#include <string>
#include <vector>

#include "app/batch_file.h"
#include "app/batch_outcome.h"
#include "app/driver.h"
#include "app/line.h"
#include "app/line_jobs.h"
#include "app/result_box.h"
#include "app/run.h"
#include "console/console.h"
#include "console/line_rows.h"
#include "console/status_layout.h"
#include "console/status_screen.h"
#include "console/transfer_lines.h"
#include "core/trace.h"
#include "port/line_entries.h"
#include "port/port.h"
#include "port/port_driver.h"
#include "term/host_screen.h"

namespace tavro {

namespace {

constexpr uint8_t kErrorTitle = 0x4E;
// The final box grows by a row for each line or job that failed, down to this row.
constexpr int kLastListRow = 22;

// Everything of the batch is read before the lines start, on the main thread, which
// hears the keyboard while a FIFO is slow.  A bad line ends the batch once the jobs
// before it have run, as it does on one line; the lines after it stay unread.
void ReadBatch(LinesRun& lines) {
    Run& run = lines.run;
    TransferJob job;
    try {
        while (NextTransferJob(run, job)) AddJob(lines.dealer, job, run.runState.jobLine);
        run.runState.jobLine.clear();
    } catch (const FatalUnwind& unwind) {
        lines.batchError = unwind.message;   // runState.jobLine keeps the bad line for RERUN=
    }
}

// Each line's trace: the run's header, and which line it is.  The first line's is
// the process's own.
void WriteLineTrace(Line& line) {
    Run& run = line.run.run;
    UseTraceSink(line.number == 1 ? nullptr : &line.trace);
    RunState& owner = line.number == 1 ? run.runState : line.runState;
    WriteTraceHeader(run, static_cast<unsigned>(line.number), run.settings.lines, owner, line.reports.console);
    UseTraceSink(nullptr);
}

// The lines a run may have, each with its trace: one for each entry of DEVICE= up
// to LINES=; a line of circuits that none answers stays closed.
std::vector<LineEntry> MakeLines(LinesRun& lines) {
    Run& run = lines.run;
    WriteLineTrace(*lines.lines.emplace_back(std::make_unique<Line>(lines, 1, run.settings, run.runState)));
    std::vector<LineEntry> entries = LineEntries(run.settings);
    size_t count = std::min<size_t>(run.settings.lines, entries.size());
    for (size_t number = 2; number <= count; ++number)
        WriteLineTrace(*lines.lines.emplace_back(
            std::make_unique<Line>(lines, static_cast<int>(number), run.settings, run.runState)));
    return entries;
}

std::span<const LineEntry> EntriesOffered(const std::vector<LineEntry>& entries, size_t next, bool circuits) {
    std::span<const LineEntry> all(entries);
    return circuits ? all.subspan(next) : all.subspan(next, 1);
}

void NoteNotOpened(LinesRun& lines, const Line& line, const std::string& message) {
    std::string text = FormatMessage("line %d", line.number) + (line.name.empty() ? "" : " (" + line.name + ")") +
                       " did not open: " + message;
    NoteSystemReason(lines.run.runState, text);
    lines.failures.push_back(text);
}

// Line k of a list of devices is its k-th path; of circuits, the first that answers
// after the one the line before it took.  Returns where the next line begins.
size_t OpenOneLine(LinesRun& lines, Line& line, const std::vector<LineEntry>& entries, size_t next) {
    bool circuits = lines.run.settings.portKind == PortKind::Nasi;
    if (next >= entries.size()) {
        NoteNotOpened(lines, line, "no circuit is left that answers");
        return next;
    }
    std::span<const LineEntry> offered = EntriesOffered(entries, next, circuits);
    if (!circuits) line.name = EntryName(offered.front(), false);
    SelectPortDriver(line.port);
    if (OpenLine(line.port, offered)) {
        const LineEntry& taken = *line.port.opening.opened;
        line.name = EntryName(taken, circuits);
        line.opened = true;
        TraceNote(FormatMessage("Line %d of %d: %s", line.number, lines.run.settings.lines, line.name.c_str()));
        auto at = std::find_if(entries.begin(), entries.end(),
                               [&](const LineEntry& entry) { return entry.place == taken.place; });
        return static_cast<size_t>(at - entries.begin()) + 1;
    }
    NoteNotOpened(lines, line, line.port.opening.notOpened);
    return circuits ? entries.size() : next + 1;
}

// What a run that ends before its lines start leaves: each port opened closed after
// its postamble, each trace but the first (which the common end closes) closed.
void CloseLines(LinesRun& lines) {
    for (auto& line : lines.lines) {
        UseTraceSink(line->number == 1 ? nullptr : &line->trace);
        try {
            ClosePortAfterPostamble(line->port, lines.run.settings, line->runState);
        } catch (const FatalUnwind&) {
        }
        if (line->number > 1) CloseTrace();
        UseTraceSink(nullptr);
    }
}

// Fewer lines that open than LINES= is no error: the run goes on with those it has,
// and says which did not and why.  None at all ends the run as on one line.
void OpenLines(LinesRun& lines, const std::vector<LineEntry>& entries) {
    std::string notOpened;
    size_t next = 0;
    for (auto& line : lines.lines) {
        UseTraceSink(line->number == 1 ? nullptr : &line->trace);
        next = OpenOneLine(lines, *line, entries, next);
        if (!line->opened && notOpened.empty()) notOpened = line->port.opening.notOpened;
        UseTraceSink(nullptr);
    }
    if (std::none_of(lines.lines.begin(), lines.lines.end(), [](auto& line) { return line->opened; }))
        FatalError(notOpened);
}

// The next job for a line: the first the dealer may start, waiting while every job
// left must wait for one that runs; none once the dealing stopped or nothing is left.
std::optional<DealtJob> NextJobFor(LinesRun& lines) {
    std::unique_lock lock(lines.dealing);
    for (;;) {
        if (lines.dealingStopped || lines.ending.raised) return std::nullopt;
        if (std::optional<DealtJob> job = TakeStartableJob(lines.dealer)) return job;
        if (lines.dealer.waiting.empty()) return std::nullopt;
        lines.jobEnded.wait(lock);
    }
}

// A job ended on a line: its place in the totals, in BATCH PROGRESS and in the
// dealer, whose waiting jobs it may free.
void EndJobOfLine(Line& line, const DealtJob& job, bool completed, const std::string& reason) {
    LinesRun& lines = line.run;
    RunState& totals = lines.run.runState;
    {
        std::lock_guard lock(lines.run.consoleLock);
        if (line.transfer) ShowLineEnd(lines.run.console, lines.rows, line.number, *line.transfer);
        EndBatchJob(lines.run.console, lines.rows, line.job, completed);
    }
    {
        std::lock_guard lock(lines.dealing);
        EndJob(lines.dealer, job.order);
        lines.lastJobLine = &line;
        totals.jobLine = job.batchLine;
        CountJobOutcome(totals, completed);
        if (!completed)
            lines.failures.push_back(FormatMessage("line %d: ", line.number) + JobText(job.job) + ": " +
                                     (reason.empty() ? "no completion message" : reason));
    }
    lines.jobEnded.notify_all();
}

void RunJobOnLine(Line& line, const DealtJob& job) {
    LinesRun& lines = line.run;
    line.job = static_cast<int>(job.order) + 1;
    {
        std::lock_guard lock(lines.run.consoleLock);
        StartBatchJob(lines.run.console, lines.rows, line.job, line.number, job.job);
    }
    line.transfer.emplace(line.terminal, line.runState, line.reports, job.job);
    ForgetXclockWatch(line.terminal);
    try {
        if (RunJob(*line.transfer, lines.run.console, lines.run.consoleLock)) {
            ++line.runState.transfersDone;
            RecordTransfer(*line.transfer, lines.run.console, lines.run.consoleLock);
        }
    } catch (const FatalUnwind& unwind) {
        EndJobOfLine(line, job, false, unwind.message);
        throw;
    }
    const TransferState& transfer = *line.transfer;
    EndJobOfLine(line, job, transfer.completionFound, transfer.failure);
    line.transfer.reset();   // a fatal error after it interrupts no job
}

template <typename Step>
void Guarded(Step step) {
    try {
        step();
    } catch (const FatalUnwind&) {
    }
}

// What a fatal error on a line means for the others.  The run's end (ESC, a signal)
// has reached them all.  Under ONERROR=CONTINUE a failure of the line itself takes
// only this line out; every other one stops the dealing, and the lines that have
// a job finish it, as a run on one line ends after its job.
void JudgeLineFailure(Line& line, const FatalUnwind& unwind) {
    LinesRun& lines = line.run;
    if (lines.ending.raised) return;
    const Settings& settings = lines.run.settings;
    std::lock_guard lock(lines.dealing);
    if (settings.continueOnError && line.runState.batchMode && LineFailed(line.port)) {
        lines.failures.push_back(FormatMessage("line %d (%s) out of the run: ", line.number, line.name.c_str()) +
                                 unwind.message);
        lines.lastLineFailure = unwind.message;
        return;
    }
    lines.dealingStopped = true;
    if (!lines.fatalMessage) lines.fatalMessage = unwind.message;
}

// As the abort steps of a run on one line: the interrupted transfer's record and
// .part, CANCEL= when the host was in the transfer, then the postamble and the port
// closed, all within the closing sends' bound.
void EndLineAfterError(Line& line, const FatalUnwind& unwind) {
    LinesRun& lines = line.run;
    MarkRunFailed(line.runState, unwind);
    ReportMessage(line.reports.transfer, unwind.message);
    JudgeLineFailure(line, unwind);
    lines.jobEnded.notify_all();
    StartClosingSends(line.port);
    if (line.transfer)
        Guarded([&] { EndInterruptedTransfer(*line.transfer, lines.run.console, lines.run.consoleLock); });
    Guarded([&] { SendCancel(line.port, lines.run.settings, line.runState); });
    Guarded([&] { ClosePortAfterPostamble(line.port, lines.run.settings, line.runState); });
}

void RunLine(Line& line) {
    LinesRun& lines = line.run;
    if (line.number > 1) UseTraceSink(&line.trace);
    try {
        while (std::optional<DealtJob> job = NextJobFor(lines)) RunJobOnLine(line, *job);
        // A line the end reached between jobs still cancels nothing, but ends.
        HearKeyboard(line.reports.console);
        ClosePortAfterPostamble(line.port, lines.run.settings, line.runState);
    } catch (const FatalUnwind& unwind) {
        EndLineAfterError(line, unwind);
    }
    {
        std::lock_guard lock(lines.run.consoleLock);
        ShowLineClosed(lines.run.console, lines.rows, line.number);
    }
    UseTraceSink(nullptr);
    lines.linesRunning -= 1;
    lines.lineEnded.Raise();
}

// The end of the run, heard by the main thread once for every line: the first ESC or
// ending signal ends every line, a further one cuts their closing sends.
void HearTheKeyboard(LinesRun& lines) {
    try {
        std::lock_guard lock(lines.run.consoleLock);
        HearKeyboard(lines.run.reports.console);
    } catch (const FatalUnwind& unwind) {
        if (lines.ending.raised) {
            lines.cut.Raise();
            return;
        }
        {
            std::lock_guard lock(lines.dealing);
            lines.dealingStopped = true;
            lines.fatalMessage = unwind.message;
        }
        lines.ending.Raise();
        lines.jobEnded.notify_all();
    }
}

void WatchTheLines(LinesRun& lines) {
    const ConsoleReport& console = lines.run.reports.console;
    while (lines.linesRunning > 0) {
        HearTheKeyboard(lines);
        {
            std::lock_guard lock(lines.run.consoleLock);
            RefreshDisplay(console);
        }
        if (lines.linesRunning == 0) break;
        // The line that ends last raises lineEnded after its count went down; a
        // raised pipe stays readable, so the loop asks the count again.
        pollfd fds[3] = {{KeyboardFdOf(console), POLLIN, 0}, {KeyboardWakeFdOf(console), POLLIN, 0},
                         {lines.lineEnded.raised ? -1 : lines.lineEnded.ReadFd(), POLLIN, 0}};
        if (poll(fds, 3, 100) < 0 && errno != EINTR) break;
    }
}

void StartLines(LinesRun& lines) {
    for (auto& line : lines.lines) {
        if (!line->opened) continue;
        lines.linesRunning += 1;
        line->thread = std::thread(RunLine, std::ref(*line));
    }
}

void JoinLines(LinesRun& lines) {
    for (auto& line : lines.lines)
        if (line->thread.joinable()) line->thread.join();
}

// What the lines learned that outlasts them, in the run's state for the end.
void GatherLines(LinesRun& lines) {
    RunState& totals = lines.run.runState;
    for (auto& line : lines.lines) {
        RunState& own = line->runState;
        std::string label = LineLabel(line->number, lines.rows.lineCount);
        for (std::string& reason : own.systemReasons) totals.systemReasons.push_back(label + reason);
        for (std::string& advice : own.advice) totals.advice.push_back(label + advice);
        for (std::string& summary : own.transferSummaries) totals.transferSummaries.push_back(summary);
        if (own.runFailed) totals.runFailed = true;
    }
    // The jobs that never ran go to RERUN= after those that failed.
    for (const DealtJob& job : lines.dealer.waiting) totals.rerunLines.push_back(job.batchLine);
}

// The final box lists the lines and jobs that failed below its text, as far as the
// screen has rows; stderr gets the same lines.
void ListFailures(ResultBox& box, const std::vector<std::string>& failures) {
    if (failures.empty() || box.lines.empty()) return;
    int column = box.lines.front().column;
    int width = box.area.right - column - 2;
    int row = box.lines.back().row + 1;
    for (size_t i = 0; i < failures.size(); ++i, ++row) {
        bool last = row == kLastListRow && i + 1 < failures.size();
        std::string text =
            last ? FormatMessage("and %zu more: see stderr and the journal", failures.size() - i) : failures[i];
        box.lines.push_back({column, row, text, width});
        if (last) break;
    }
    box.area.bottom = std::max(box.area.bottom, box.lines.back().row + 2);
}

void ShowLinesResult(LinesRun& lines) {
    Run& run = lines.run;
    const StatusLayout& at = kLayout;
    RunState& totals = run.runState;
    ResultBox box;
    if (lines.fatalMessage) {
        StopMirror(lines.lines.front()->terminal);   // the box must be seen over WATCH='s mirror
        totals.lastError = *lines.fatalMessage;
        totals.runFailed = true;
        totals.partialBatch = false;   // the run did not come to its end
        box = {at.errorBox, FormatMessage("ERROR - EXIT CODE %d", run.settings.errorCode), kErrorTitle,
               {{at.resultTextColumn, at.resultFirstRow, *lines.fatalMessage, 0}}};
    } else {
        // A single transfer's box quotes the host's screen and reason on its line.
        const Line* jobLine = lines.lastJobLine;
        if (jobLine) totals.hostErrorReason = jobLine->runState.hostErrorReason;
        box = FinalResultBox(run, jobLine ? jobLine->terminal : run.terminal);
    }
    ListFailures(box, lines.failures);
    ShowResultBox(run.console, totals, box);
}

}  // namespace

int RunOnLines(Run& run) {
    LinesRun lines(run);
    try {
        std::vector<LineEntry> entries = MakeLines(lines);
        if (run.runState.batchMode) OpenBatchFile(run);
        ReadBatch(lines);
        ShowBatchBox(run.console);
        ShowStatusBox(run.console);
        ShowTimeBox(run.console);
        OpenLines(lines, entries);
    } catch (const FatalUnwind&) {
        UseTraceSink(nullptr);
        CloseLines(lines);
        throw;
    }
    SetLineCount(run.console, lines.rows, static_cast<int>(lines.lines.size()));
    for (auto& line : lines.lines)
        if (!line->opened) ShowLineClosed(run.console, lines.rows, line->number);
    StartLines(lines);
    WatchTheLines(lines);
    JoinLines(lines);
    GatherLines(lines);
    // Every line went out of the run with jobs left: the run did not come to its end.
    if (!lines.fatalMessage && !lines.dealer.waiting.empty()) lines.fatalMessage = lines.lastLineFailure;
    if (lines.batchError && !lines.fatalMessage) lines.fatalMessage = *lines.batchError;
    ShowLinesResult(lines);
    WriteRerunFile(run);
    for (auto& line : lines.lines) {
        if (line->number == 1) continue;
        UseTraceSink(&line->trace);
        CloseTrace();
        UseTraceSink(nullptr);
    }
    CloseTrace();
    std::optional<TransferState> none;
    return EndOfRun(run, none);
}

}  // namespace tavro
