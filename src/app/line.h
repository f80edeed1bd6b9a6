// A line of a run on several lines (LINES= above 1): what it owns for the whole run,
// across its jobs, and the part of the run that every line shares.
//
// Each line has its own RunState (what its port, terminal and transfers write: the
// checking method it sensed, the terminal type it settled on, the circuit it took,
// whether its PREAMBLE= went out), its own port, terminal and converter answers, its
// own trace, and its own report tables, whose context names the line and takes the
// console's lock for each call.  The lines share only what LinesRun holds, each part
// under its lock, and the journal's file.
#pragma once
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "app/job_dealer.h"
#include "app/line_jobs.h"
#include "console/line_rows.h"
#include "core/reports.h"
#include "core/run_state.h"
#include "core/trace.h"
#include "port/port.h"
#include "term/terminal.h"
#include "xfer/line_pump.h"
#include "xfer/transfer.h"

namespace tavro {

struct Run;
struct LinesRun;

// A pipe that, once written, stays readable for every poll() that watches it: it is
// never drained.  Closed by its owner.
struct WakePipe {
    int fds[2] = {-1, -1};
    std::atomic<bool> raised{false};
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;
    void Raise();
    int ReadFd() const { return fds[0]; }
};

struct Line {
    LinesRun& run;
    const int number;   // from 1
    RunState runState;
    // The line's report tables: their context is the line.
    Reports reports;
    Port port;
    Terminal terminal;
    ConverterAnswers answers;
    TraceSink trace;    // lines after the first; the first writes the process's own
    std::optional<TransferState> transfer;   // the job in hand; after a fatal error the job it ended
    int job = 0;        // the job in hand's number in the batch, from 1
    std::string name;   // the device or circuit it holds: "/dev/ttyS1", "circuit 2 (host:7001)"
    bool opened = false;
    // The end of the run has reached this line (ESC or a signal): its CANCEL and
    // postamble go out, and only a second signal cuts them.
    bool endTaken = false;
    std::thread thread;

    Line(LinesRun& linesRun, int lineNumber, const Settings& settings, const RunState& shared);
    Line(const Line&) = delete;
    Line& operator=(const Line&) = delete;
};

// What the lines share: the dealer and the run's totals under `dealing`, the console
// under the run's console lock, and the end of the run, which every line hears.
struct LinesRun {
    Run& run;
    // The thread that reads the keyboard: the main thread, which opens the lines and
    // watches them; a line's tables called there hear the keyboard itself.
    const std::thread::id mainThread = std::this_thread::get_id();
    std::mutex dealing;
    std::condition_variable jobEnded;   // a job ended, or the dealing stopped
    JobDealer dealer;
    // No line takes a new job: ONERROR=STOP after a failure, or every job dealt.
    bool dealingStopped = false;
    // The fatal error that ended the run as on one line: the ERROR box's message.
    std::optional<std::string> fatalMessage;
    // The failure that took the last line out under ONERROR=CONTINUE.
    std::string lastLineFailure;
    // The bad batch line that ends the batch once the jobs before it have run.
    std::optional<std::string> batchError;
    std::vector<std::string> failures;   // "line 2: PUT a.txt: Timeout ..." for the final box
    Line* lastJobLine = nullptr;         // the line of the job that ended last
    LineRows rows;                       // the display's, under the console lock
    // Raised once by ESC or an ending signal: every line ends with its CANCEL.
    WakePipe ending;
    // Raised by a second one: what is left of the closing sends is dropped.
    WakePipe cut;
    // Written by each line's thread as it ends, for the main thread's wait.
    WakePipe lineEnded;
    std::atomic<int> linesRunning{0};
    std::vector<std::unique_ptr<Line>> lines;

    explicit LinesRun(Run& owner) : run(owner) {}
};

// The report tables of a line: the console's, each call under the console lock,
// the transfer's through the line's row; the keyboard is the main thread's, and a
// line hears only the end of the run.
Reports LineReports(Line& line);

}  // namespace tavro
