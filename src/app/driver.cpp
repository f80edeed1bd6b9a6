#include "app/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include "app/batch_file.h"
#include "app/batch_outcome.h"
#include "app/command_line.h"
#include "app/line_jobs.h"
#include "app/lines.h"
#include "app/parameter_file.h"
#include "app/result_box.h"
#include "app/run.h"
#include "app/settings_check.h"
#include "console/console.h"
#include "console/console_reports.h"
#include "console/keyboard.h"
#include "console/progress.h"
#include "console/status_layout.h"
#include "console/status_screen.h"
#include "console/transfer_lines.h"
#include "core/fatal_signals.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "log/journal.h"
#include "port/port_driver.h"
#include "port/port.h"
#include "term/terminal.h"
#include "term/type_learning.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer.h"

namespace tavro {

namespace {

// How often a fatal error during the abort steps or the common end may start them
// again.  Each new start may find less left to do (a closed port, a closed trace),
// but a failure that recurs every time (a link that refuses every byte while the
// user keeps pressing ESC) would never let the run end.  After this many starts the
// closing steps run once more, each guarded so that its failure no longer stops the
// next one, and the run ends with EndOfRun, whose steps cannot fail.
constexpr int kMaxAbortStarts = 3;

constexpr uint8_t kErrorTitle = 0x4E;
constexpr uint8_t kHostErrorTitle = 0x4E;
constexpr uint8_t kSuccessTitle = 0x2F;

template <typename Step>
void Guarded(Run& run, Step step) {
    try {
        step();
    } catch (const FatalUnwind& unwind) {
        ShowErrorBox(run, unwind);
    }
}

// The speaker's tunes of the end signal, rising for success and low for failure,
// are one terminal bell, rung at once without the waits that timed the tones,
// and only where the status display is shown.
void RingEndSignal(const Console& console) {
    if (!console.onTerminal) return;
    ssize_t written = write(STDOUT_FILENO, "\a", 1);
    (void)written;
}

// An error found before any parameter file was tried is one of the arguments: it
// goes to stderr once the display is gone, with no box and no pause.
bool ParseArguments(Run& run, const std::vector<std::string>& arguments) {
    try {
        ParseCommandLine(run, arguments);
        return true;
    } catch (const FatalUnwind& unwind) {
        if (!run.commandLine.parameterFile.empty()) throw;
        MarkRunFailed(run.runState, unwind);
        run.commandLine.usageError = unwind.message;
        return false;
    }
}

int EndAtUsageError(Run& run) {
    FillRect(run.console, 0, 0, 79, 24, ' ', 0x07);
    return run.settings.errorCode;
}

void PrintUsageError(const std::string& message) {
    if (message.empty()) return;
    std::fprintf(stderr, "%s\n", EscapedText(message).c_str());
    if (message.find("--help") == std::string::npos)
        std::fputs("See tavro --help for the forms of the command line and the keywords.\n", stderr);
}

int RunSequence(Run& run, const std::vector<std::string>& arguments) {
    // The job in hand; its state outlives a fatal error for the abort steps.
    std::optional<TransferState> transfer;
    try {
        ConsoleStart(run.console, KeyboardOf(run.reports.console));
        StartUp(run.console);
        if (!ParseArguments(run, arguments)) return EndAtUsageError(run);
        if (run.settings.lines > 1) return RunOnLines(run);
        WriteTraceHeader(run, 1, 1, run.runState, run.reports.console);
        SelectPortDriver(run.port);
        OpenPort(run.port);
        RunTransfers(run, transfer);
        return CommonEnd(run, transfer);
    } catch (const FatalUnwind& unwind) {
        ShowErrorBox(run, unwind);
    }
    return EndAfterFatalError(run, transfer);
}

bool HasArgument(const std::vector<std::string>& arguments, const char* wanted) {
    for (const std::string& argument : arguments)
        if (argument == wanted) return true;
    return false;
}

// stdout closed early (a pager quit, "| head -1") is an error of this run, not its death.
int EndOfOutput() {
    if (std::fflush(stdout) == 0 && !std::ferror(stdout)) return 0;
    std::fprintf(stderr, "tavro: standard output: %s\n", std::strerror(errno));
    return 1;
}

void PrintOnStderr(const std::vector<std::string>& lines) { std::fputs(StderrLines(lines).c_str(), stderr); }

// --check: the settings read as a run reads them, with no console, trace or device;
// the exit code is the one such a run would end with, 0 when it would go on.
int CheckSettings(Run& run, std::vector<std::string> arguments) {
    std::erase(arguments, "--check");
    std::optional<std::string> error;
    try {
        ReadSettingsForCheck(run, arguments);
        CheckLines(run.settings);
        CheckTransferJobs(run);
    } catch (const FatalUnwind& unwind) {
        error = unwind.message;
    }
    int code = error ? run.settings.errorCode & 0xFF : 0;
    std::fputs(SettingsCheckReport({run.settings, run.commandLine, run.runState, error, code}).c_str(), stdout);
    return EndOfOutput() != 0 ? 1 : code;
}

// What the display showed last, and the transfers' summaries, once it is gone.
// Without a display they went to stderr as they came, and nothing was kept.
// The verdict comes last, where a long batch leaves it in view.
void PrintWhatTheDisplayShowed(const Console& console, const RunState& runState) {
    ConsolePlainLines(console, runState.transferSummaries);
    ConsolePlainLines(console, runState.finalBox);
}

}  // namespace

void WriteTraceHeader(Run& run, unsigned line, unsigned lines, RunState& runState, const ConsoleReport& keys) {
    OpenLineTrace(run.settings, line, lines, runState, run.port.clock, keys);
    if (!TraceIsOpen()) return;
    TraceNote("");
    TraceCommandLineSettings(run.commandLine, true);
    TraceNote(run.commandLine.parameterFile);
    TraceNote("---------------------");
    ReadParameterFile(run, run.commandLine.parameterFile, true);
    TraceCommandLineSettings(run.commandLine, false);
    TraceNote("");
}

void ShowErrorBox(Run& run, const FatalUnwind& unwind) {
    MarkRunFailed(run.runState, unwind);
    run.runState.partialBatch = false;   // the run did not come to its end
    StopMirror(run.terminal);
    const StatusLayout& at = kLayout;
    ShowResultBox(run.console, run.runState,
                  {at.errorBox, FormatMessage("ERROR - EXIT CODE %d", run.settings.errorCode), kErrorTitle,
                   {{at.resultTextColumn, at.resultFirstRow, unwind.message, 0}}});
}

void StartUp(Console& console) {
    if (console.noColours) ConsoleUseMonochrome(console, true);
    ShowBanner(console);
}

ResultBox FinalResultBox(Run& run, const Terminal& terminal) {
    const Settings& settings = run.settings;
    const StatusLayout& at = kLayout;
    bool batch = run.runState.batchMode;
    if (!run.runState.runFailed) {
        return {at.successBox, FormatMessage("SUCCESS - EXIT CODE %d", settings.successCode), kSuccessTitle,
                {{at.successTextColumn, at.resultFirstRow, FormatMessage("File transfer%s complete.", batch ? "s" : ""),
                  0}}};
    }
    const RunState& runState = run.runState;
    if (batch) {
        run.runState.partialBatch = runState.jobsSucceeded > 0;
        unsigned jobs = runState.jobsSucceeded + runState.jobsFailed;
        return {at.hostErrorBox, FormatMessage("HOST ERROR - EXIT CODE %d", RunExitCode(run)), kHostErrorTitle,
                {{at.resultTextColumn, at.resultFirstRow, "Not all of the transfers were successful.", 0},
                 {at.resultTextColumn, at.resultSecondRow, "Check your journal file for host messages.", 0},
                 {at.resultTextColumn, at.resultThirdRow,
                  FormatMessage("%u of %u transfers failed.", runState.jobsFailed, jobs), 0}}};
    }
    std::string title = FormatMessage("HOST ERROR - EXIT CODE %d", settings.errorCode);
    // The host's own message stands on the top row of its screen.
    const std::string& ownReason = run.runState.hostErrorReason;
    std::string hostMessage(TopRowText(terminal.screen).substr(0, static_cast<size_t>(at.hostMessageWidth)));
    std::string reason = ownReason.empty() ? HostErrorAdvice(hostMessage, run.commandLine.job.mfSpec) : ownReason;
    return {at.hostErrorBox, title, kHostErrorTitle,
            {{at.resultTextColumn, at.resultFirstRow, reason, at.hostMessageWidth},
             {at.resultTextColumn, at.resultSecondRow, hostMessage, at.hostMessageWidth}}};
}

void ShowFinalResult(Run& run) { ShowResultBox(run.console, run.runState, FinalResultBox(run, run.terminal)); }

void RunTransfers(Run& run, std::optional<TransferState>& transfer) {
    if (run.runState.batchMode) OpenBatchFile(run);
    ShowBatchBox(run.console);
    ShowStatusBox(run.console);
    ShowTimeBox(run.console);
    TransferJob job;
    while (NextTransferJob(run, job)) {
        StartBatchLine(run.console, job);
        transfer.emplace(run.terminal, run.runState, run.reports, job);
        ForgetXclockWatch(run.terminal);
        if (RunJob(*transfer, run.console, run.consoleLock)) {
            ++run.runState.transfersDone;
            RecordTransfer(*transfer, run.console, run.consoleLock);
        }
        EndBatchLine(run.console, *transfer);
        CountJobOutcome(run.runState, transfer->completionFound);
    }
    ShowFinalResult(run);
}

void PauseOnTheFinalBox(const Run& run, uint16_t seconds, bool displayShown) {
    if (!displayShown) return;
    for (uint16_t second = 0; second < seconds; ++second) {
        WaitTicks(run.port.clock, kTicksPerSecond);
        RefreshDisplay(run.reports.console);
        if (PollKey(KeyboardOf(run.reports.console)) != kKeyNone) return;
    }
}

// The buffers are fixed arrays of their owners: nothing to release but the PC file.
int EndOfRun(Run& run, std::optional<TransferState>& transfer) {
    if (transfer) Guarded(run, [&] { ClosePcFile(*transfer); });
    ConsoleRefresh(run.console, true);   // the last box must be seen during the bell and the pause
    RingEndSignal(run.console);
    PauseOnTheFinalBox(run, run.settings.pauseSeconds, run.console.onTerminal);
    FillRect(run.console, 0, 0, 79, 24, ' ', 0x07);
    return RunExitCode(run);
}

int RunExitCode(const Run& run) {
    const Settings& settings = run.settings;
    if (!run.runState.runFailed) return settings.successCode;
    if (run.runState.partialBatch && settings.partialCodeGiven) return settings.partialCode;
    return settings.errorCode;
}

int CommonEnd(Run& run, std::optional<TransferState>& transfer) {
    ClosePortAfterPostamble(run.port, run.settings, run.runState);
    WriteRerunFile(run);
    CloseTrace();
    return EndOfRun(run, transfer);
}

int EndAfterFatalError(Run& run, std::optional<TransferState>& transfer) {
    // CANCEL and the postamble share one short bound: a line held by XOFF can't
    // keep the run from ending, and a second signal ends it at once.
    StartClosingSends(run.port);
    if (transfer) Guarded(run, [&] { EndInterruptedTransfer(*transfer, run.console, run.consoleLock); });
    for (int start = 0; start < kMaxAbortStarts; ++start) {
        try {
            SendCancel(run.port, run.settings, run.runState);
            return CommonEnd(run, transfer);
        } catch (const FatalUnwind& unwind) {
            ShowErrorBox(run, unwind);
        }
    }
    Guarded(run, [&] { ClosePortAfterPostamble(run.port, run.settings, run.runState); });
    Guarded(run, CloseTrace);
    return EndOfRun(run, transfer);
}

int RunProgram(int argc, char** argv) {
    InstallFatalSignalHandlers();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (HasArgument(arguments, "--help")) {
        std::fputs(HelpText().c_str(), stdout);
        return EndOfOutput();
    }
    if (HasArgument(arguments, "--version")) {
        std::printf("tavro %s\n", TAVRO_VERSION);
        return EndOfOutput();
    }
    // The display, the keyboard and the tables that show on one and hear the other
    // are the run's, for as long as it lasts.
    Console console;
    Keyboard keyboard;
    const Reports reports = ConsoleReportsFor(console, keyboard);
    Run run(console, reports);
    run.commandLine.programDirectory = ExecutableDirectory();
    run.commandLine.configDirectories = ConfigDirectories(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
    if (HasArgument(arguments, "--check")) return CheckSettings(run, arguments);
    int code = run.settings.errorCode;
    std::string unexpected;
    try {
        code = RunSequence(run, arguments);
    } catch (const std::exception& failure) {
        unexpected = failure.what();
    } catch (...) {
        unexpected = "unknown exception";
    }
    ConsoleStop(console);
    PrintWhatTheDisplayShowed(console, run.runState);
    PrintUsageError(run.commandLine.usageError);
    if (!unexpected.empty()) {
        std::fprintf(stderr, "tavro: internal error: %s\n", EscapedText(unexpected).c_str());
        code = run.settings.errorCode;
    }
    PrintOnStderr(run.runState.systemReasons);
    if (std::string learned = TermTypeLearnedLine(run.terminal); !learned.empty()) PrintOnStderr({learned});
    PrintOnStderr(run.runState.advice);
    return code & 0xFF;
}

}  // namespace tavro
