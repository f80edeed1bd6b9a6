#include "app/line.h"

#include <fcntl.h>
#include <unistd.h>

#include <string_view>

#include "app/run.h"
#include "console/console.h"

namespace tavro {

WakePipe::WakePipe() {
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) != 0) fds[0] = fds[1] = -1;
}

WakePipe::~WakePipe() {
    for (int fd : fds)
        if (fd >= 0) close(fd);
}

void WakePipe::Raise() {
    raised = true;
    char byte = 1;
    if (fds[1] >= 0) (void)!write(fds[1], &byte, 1);
}

Line::Line(LinesRun& linesRun, int lineNumber, const Settings& settings, const RunState& shared)
    : run(linesRun),
      number(lineNumber),
      reports(LineReports(*this)),
      port(settings, runState, reports, linesRun.run.port.clock),
      terminal(port, settings, runState, reports),
      answers{port, settings} {
    runState.line = static_cast<uint16_t>(lineNumber);
    runState.batchMode = shared.batchMode;
    AnswerThrough(terminal, answers);
}

namespace {

Line& LineOf(void* context) { return *static_cast<Line*>(context); }
// The run's own tables, the console's, which a line's call reaches under the lock.
const Reports& RunReports(const Line& line) { return line.run.run.reports; }
// The run's console, which a line's transfer draws its row on under the lock.
Console& RunConsole(const Line& line) { return line.run.run.console; }

bool OnMainThread(const Line& line) { return std::this_thread::get_id() == line.run.mainThread; }

// Every console call of a line is made holding the console's lock.
template <typename Call>
auto Locked(Line& line, Call call) {
    std::lock_guard lock(line.run.run.consoleLock);
    return call(RunReports(line));
}

const ConsoleReport kLineConsole{
    nullptr,
    [](void* context) {
        return Locked(LineOf(context), [](const Reports& run) { return DisplayShown(run.console); });
    },
    // Brought up to date at most every 50 ms: the main thread draws it before it sleeps.
    [](void* context) {
        Line& line = LineOf(context);
        Locked(line, [&](const Reports&) { ConsoleRefresh(RunConsole(line), false); });
    },
    // The main thread reads the keyboard; a line's thread hears its verdict.
    [](void* context) {
        Line& line = LineOf(context);
        if (OnMainThread(line)) return Locked(line, [](const Reports& run) { HearKeyboard(run.console); });
        if (!line.run.ending.raised || line.endTaken) return;
        line.endTaken = true;
        FatalError("Transfer ABORTED by user.");
    },
    [](void* context) {
        Line& line = LineOf(context);
        return OnMainThread(line) ? KeyboardFdOf(RunReports(line).console) : -1;
    },
    // Readable once the run is ending, until the line has taken it; then only once a
    // second signal cuts the closing sends.
    [](void* context) {
        Line& line = LineOf(context);
        if (OnMainThread(line)) return KeyboardWakeFdOf(RunReports(line).console);
        return line.endTaken ? line.run.cut.ReadFd() : line.run.ending.ReadFd();
    },
};

const PortReport kLinePort{
    nullptr,
    [](void* context, std::string_view line4, std::string_view line5) {
        Locked(LineOf(context), [&](const Reports& run) { ReportConnection(run.port, line4, line5); });
    },
};

// The WATCH= mirror shows the first line's host screen; the other lines have none.
const MirrorReport kLineMirror{
    nullptr,
    [](void* context, bool on) {
        Locked(LineOf(context), [&](const Reports& run) { MirrorShows(run.mirror, on); });
    },
    [](void* context, int top, int left, int bottom, int right) {
        Locked(LineOf(context), [&](const Reports& run) { MirrorBlanks(run.mirror, top, left, bottom, right); });
    },
    [](void* context, int row, int column) {
        Locked(LineOf(context), [&](const Reports& run) { MirrorPlacesCursor(run.mirror, row, column); });
    },
    [](void* context, uint8_t ch) {
        Locked(LineOf(context), [&](const Reports& run) { MirrorWrites(run.mirror, ch); });
    },
};

// The figures of a line's transfer go to its row; the single transfer's counters,
// which the rows replace, are left alone.
const TransferReport kLineTransfer{
    nullptr,
    [](void* context, const TransferState& transfer) {
        Line& line = LineOf(context);
        Locked(line, [&](const Reports&) {
            ShowLineHeader(RunConsole(line), line.run.rows, line.number, line.job, transfer);
        });
    },
    [](void* context, std::string_view text) {
        Line& line = LineOf(context);
        Locked(line, [&](const Reports&) { ShowLineMessage(RunConsole(line), line.run.rows, line.number, text); });
    },
    [](void* context, std::string_view text, unsigned retries) {
        Line& line = LineOf(context);
        Locked(line, [&](const Reports&) {
            ShowLineRetry(RunConsole(line), line.run.rows, line.number, text, retries);
        });
    },
    [](void*, unsigned, unsigned) {},
    [](void* context, ErrorCheck errorCheck) {
        Locked(LineOf(context), [&](const Reports& run) { ReportErrorCheck(run.transfer, errorCheck); });
    },
    [](void* context, TermType termType) {
        Locked(LineOf(context), [&](const Reports& run) { ReportTermType(run.transfer, termType); });
    },
    [](void* context, const TransferState& transfer) {
        Line& line = LineOf(context);
        Locked(line, [&](const Reports&) { ShowLineProgress(RunConsole(line), line.run.rows, line.number, transfer); });
    },
    [](void* context, const TransferState& transfer, unsigned quietSeconds) {
        Line& line = LineOf(context);
        Locked(line, [&](const Reports&) {
            ShowLineFrameWait(RunConsole(line), line.run.rows, line.number, transfer, quietSeconds);
        });
    },
};

}  // namespace

Reports LineReports(Line& line) {
    Reports reports{kLineConsole, kLinePort, line.number == 1 ? kLineMirror : kSilentReports.mirror, kLineTransfer};
    reports.console.context = &line;
    reports.port.context = &line;
    if (line.number == 1) reports.mirror.context = &line;
    reports.transfer.context = &line;
    return reports;
}

}  // namespace tavro
