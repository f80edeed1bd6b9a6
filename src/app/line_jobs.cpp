#include "app/line_jobs.h"

#include <utility>

#include "app/batch_outcome.h"
#include "console/console.h"
#include "console/line_rows.h"
#include "console/transfer_lines.h"
#include "core/settings.h"
#include "log/journal.h"
#include "port/port.h"
#include "port/port_driver.h"
#include "term/terminal.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer.h"

namespace tavro {

namespace {

// The summary of a transfer outlasts the display: printed now without one, kept
// for after the terminal is restored with one.  It quotes the host only where the
// screen holds the host's own words, and names a failure of the program's own.
void LeaveSummary(const TransferState& transfer, const Console& console, ConsoleLock& consoleLock) {
    std::string hostMessage = HostMessageShown(transfer);
    std::string line = TransferSummaryLine(transfer, hostMessage);
    if (!transfer.failure.empty() && transfer.failure != hostMessage) line += "; " + transfer.failure;
    // A line of a run on several lines names itself, as its progress lines do.
    if (transfer.runState.line > 0) line = LineLabel(transfer.runState.line, kMostLineRows) + line;
    std::lock_guard lock(consoleLock);
    if (console.onTerminal) transfer.runState.transferSummaries.push_back(std::move(line));
    else ConsolePlainLine(console, line);
}

// A batch job whose own failure ends only itself (ONERROR=CONTINUE): its message on
// the message line, CANCEL= when the host was in the transfer, its journal record
// with the reason and its .part, and the batch goes on.  A host that does not end
// the canceled transfer ends the run: the session's state is no longer known.
void EndFailedJob(TransferState& transfer, const FatalUnwind& unwind, const Console& console,
                  ConsoleLock& consoleLock) {
    RunState& runState = transfer.runState;
    MarkRunFailed(runState, unwind);
    ReportMessage(transfer.report, unwind.message);
    // A job that typed its command counts: the next one follows the MIDAMBLE=.
    if (transfer.journalDue) ++runState.transfersDone;
    transfer.journalDue = true;   // every failed job of the batch gets its record
    EndInterruptedTransfer(transfer, console, consoleLock);
    if (!runState.transferActive || CancelTransfer(transfer)) return;
    NoteSystemReason(runState, "the host did not end the canceled transfer with its closing screen");
    FatalError(unwind.message);
}

}  // namespace

void ForgetXclockWatch(Terminal& terminal) {
    terminal.emulator.xclockShown = false;
    terminal.emulator.xclockCleared = false;
}

bool RunJob(TransferState& transfer, const Console& console, ConsoleLock& consoleLock) {
    try {
        PerformTransfer(transfer);
        return true;
    } catch (const FatalUnwind& unwind) {
        if (!FailureEndsOnlyTheJob(transfer, unwind)) throw;
        EndFailedJob(transfer, unwind, console, consoleLock);
        return false;
    }
}

void RecordTransfer(TransferState& transfer, const Console& console, ConsoleLock& consoleLock) {
    transfer.journalDue = false;
    uint32_t elapsed = TransferElapsedSeconds(transfer);
    WriteJournalRecord(transfer, elapsed);
    LeaveSummary(transfer, console, consoleLock);
}

void EndInterruptedTransfer(TransferState& transfer, const Console& console, ConsoleLock& consoleLock) {
    ClosePcFile(transfer);
    if (!transfer.journalDue) return;
    transfer.failure = transfer.runState.lastError;
    RecordTransfer(transfer, console, consoleLock);
}

void SendCancel(Port& port, const Settings& settings, const RunState& runState) {
    if (!runState.transferActive) return;
    SendKeyBytewise(port, settings.cancelKey, "PF2");
}

void ClosePortAfterPostamble(Port& port, const Settings& settings, const RunState& runState) {
    if (!runState.portOpen) return;
    SendPostamble(port, settings);
    ClosePort(port);
}

}  // namespace tavro
