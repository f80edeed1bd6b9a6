#include "app/driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "app/batch_file.h"
#include "app/command_line.h"
#include "app/parameter_file.h"
#include "app/result_box.h"
#include "console/console.h"
#include "console/console_reports.h"
#include "console/keyboard.h"
#include "console/progress.h"
#include "console/status_screen.h"
#include "core/fatal_signals.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "log/journal.h"
#include "port/port_driver.h"
#include "term/host_screen.h"
#include "term/receive_pump.h"
#include "xfer/file_data.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer.h"

namespace {

// How often a fatal error during the abort steps or the common end may start them
// again.  Each new start may find less left to do (a closed port, a closed trace),
// but a failure that recurs every time (a link that refuses every byte while the
// user keeps pressing ESC) would never let the run end.  After this many starts the
// closing steps run once more, each guarded so that its failure no longer stops the
// next one, and the run ends with EndOfRun, whose steps cannot fail.
constexpr int kMaxAbortStarts = 3;

constexpr uint16_t kRisingTones[] = {500, 700, 1000};
constexpr uint8_t kErrorTitle = 0x4E;
constexpr uint8_t kHostErrorTitle = 0x4E;
constexpr uint8_t kSuccessTitle = 0x2F;

void WriteTraceHeader() {
    OpenTrace();
    if (!TraceIsOpen()) return;
    TraceNote("");
    TraceNote(commandLine.parameterFile);
    TraceNote("---------------------");
    ReadParameterFile(commandLine.parameterFile, true);
    TraceNote("");
}

void SendCancel() {
    if (!runState.transferActive) return;
    SendKeyBytewise(settings.cancelKey, "PF2");
}

void ClosePortAfterPostamble() {
    if (!runState.portOpen) return;
    SendPostamble();
    portDriver.ClosePort();
}

// The transfer a fatal error ended: a download keeps what it received, and the
// journal gets the transfer's record, with the message that ended it, once its
// host command had gone out.
void RecordTransfer(TransferState& transfer) {
    transfer.journalDue = false;
    WriteJournalRecord(transfer, TransferElapsedSeconds(transfer));
}

void EndInterruptedTransfer(TransferState& transfer) {
    ClosePcFile(transfer);
    if (!transfer.journalDue) return;
    transfer.failure = runState.lastError;
    RecordTransfer(transfer);
}

// What a job leaves outside its own transfer state: the X-clock watch of the
// emulator, and the file decoder, which decodes each receive-file from the start
// set with its own DELETE= count.
void ClearJobTraces() {
    emulator.xclockShown = false;
    emulator.xclockCleared = false;
    ResetFileDecoder();
}

template <typename Step>
void Guarded(Step step) {
    try {
        step();
    } catch (const FatalUnwind& unwind) {
        ShowErrorBox(unwind);
    }
}

void PlayEndSignal() {
    WaitTicks(1);
    if (runState.runFailed) {
        Tone(200);
        WaitTicks(16);
    } else {
        for (uint16_t frequency : kRisingTones) {
            Tone(frequency);
            WaitTicks(2);
        }
    }
    Tone(0);
}

// A key ends the pause; it is read and dropped.
void Pause() {
    for (uint16_t second = 0; second < settings.pauseSeconds; ++second) {
        WaitTicks(kTicksPerSecond);
        if (PollKey() != kKeyNone) return;
    }
}

int RunSequence(const std::vector<std::string>& arguments) {
    // The job in hand; its state outlives a fatal error for the abort steps.
    std::optional<TransferState> transfer;
    try {
        ConsoleStart();
        KeyboardStart();
        StartUp();
        ParseCommandLine(arguments);
        WriteTraceHeader();
        portDriver.OpenPort();
        RunTransfers(transfer);
        return CommonEnd(transfer);
    } catch (const FatalUnwind& unwind) {
        ShowErrorBox(unwind);
    }
    return EndAfterFatalError(transfer);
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

void PrintOnStderr(const std::vector<std::string>& lines) {
    for (const std::string& line : lines) std::fprintf(stderr, "tavro: %s\n", EscapedText(line).c_str());
}

}  // namespace

void ShowErrorBox(const FatalUnwind& unwind) {
    StopMirror();
    ShowResultBox(ResultBox{4, 7, 73, 12, FormatMessage("ERROR - EXIT CODE %d", settings.errorCode), kErrorTitle,
                            {{7, 10, unwind.message, 0}}});
}

void ResetRun() {
    ResetRunState();
    ResetCommandLine();
    CloseBatchFile();
}

void StartUp() {
    if (console.noColours) settings.monochrome = true;
    ShowBanner();
    ClearScreen();
    MoveCursor(0, 0);
    portDriver = LocalPortDriver;
}

void ShowFinalResult() {
    bool batch = runState.batchMode;
    if (!runState.runFailed) {
        ShowResultBox({14, 7, 63, 12, FormatMessage("SUCCESS - EXIT CODE %d", settings.successCode),
                       kSuccessTitle, {{16, 10, FormatMessage("File transfer%s complete.", batch ? "s" : ""), 0}}});
        return;
    }
    std::string title = FormatMessage("HOST ERROR - EXIT CODE %d", settings.errorCode);
    if (batch) {
        ShowResultBox({4, 7, 73, 13, title, kHostErrorTitle,
                       {{7, 10, "Not all of the transfers were successful.", 0},
                        {7, 11, "Check your journal file for host messages.", 0}}});
        return;
    }
    // The host's own message stands on the top row of its screen.
    std::string hostMessage(reinterpret_cast<const char*>(hostScreen.cells), 65);
    ShowResultBox({4, 7, 73, 13, title, kHostErrorTitle,
                   {{7, 10, "The host canceled the transfer: check your options.", 0}, {7, 11, hostMessage, 65}}});
}

void RunTransfers(std::optional<TransferState>& transfer) {
    if (runState.batchMode) OpenBatchFile();
    ShowBatchBox();
    ShowStatusBox();
    ShowTimeBox();
    while (NextTransferJob()) {
        StartBatchLine();
        transfer.emplace();
        ClearJobTraces();
        PerformTransfer(*transfer);
        ++runState.transfersDone;
        RecordTransfer(*transfer);
        EndBatchLine(*transfer);
    }
    ShowFinalResult();
}

// The buffers are fixed arrays of their owners: nothing to release but the PC file.
int EndOfRun(std::optional<TransferState>& transfer) {
    if (transfer) Guarded([&] { ClosePcFile(*transfer); });
    ConsoleRefresh(true);   // the last box must be seen during the signal and the pause
    PlayEndSignal();
    Pause();
    FillRect(0, 0, 79, 24, ' ', 0x07);
    return runState.runFailed ? settings.errorCode : settings.successCode;
}

int CommonEnd(std::optional<TransferState>& transfer) {
    ClosePortAfterPostamble();
    CloseTrace();
    return EndOfRun(transfer);
}

int EndAfterFatalError(std::optional<TransferState>& transfer) {
    if (transfer) Guarded([&] { EndInterruptedTransfer(*transfer); });
    for (int start = 0; start < kMaxAbortStarts; ++start) {
        try {
            SendCancel();
            return CommonEnd(transfer);
        } catch (const FatalUnwind& unwind) {
            ShowErrorBox(unwind);
        }
    }
    Guarded(ClosePortAfterPostamble);
    Guarded(CloseTrace);
    return EndOfRun(transfer);
}

int RunProgram(int argc, char** argv) {
    InstallFatalSignalHandlers();
    InstallConsoleReports();
    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    if (HasArgument(arguments, "--help")) {
        std::fputs(HelpText().c_str(), stdout);
        return EndOfOutput();
    }
    if (HasArgument(arguments, "--version")) {
        std::printf("tavro %s\n", TAVRO_VERSION);
        return EndOfOutput();
    }
    commandLine.programDirectory = ExecutableDirectory();
    int code = settings.errorCode;
    std::string unexpected;
    try {
        code = RunSequence(arguments);
    } catch (const std::exception& failure) {
        unexpected = failure.what();
    } catch (...) {
        unexpected = "unknown exception";
    }
    KeyboardStop();
    ConsoleStop();
    if (!unexpected.empty()) {
        std::fprintf(stderr, "tavro: internal error: %s\n", EscapedText(unexpected).c_str());
        code = settings.errorCode;
    }
    PrintOnStderr(runState.systemReasons);
    PrintOnStderr(runState.advice);
    return code & 0xFF;
}
