#include "app/batch_outcome.h"

#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "app/batch_file.h"
#include "app/run.h"
#include "core/dos_text.h"
#include "core/owned_file.h"
#include "core/trace.h"
#include "term/terminal.h"
#include "xfer/transfer.h"

namespace tavro {

namespace {

// The fatal errors that belong to one job.  The same time-out message also ends a
// send that flow control held back too long: the link says so (sendGaveUp).
constexpr std::array<std::string_view, 7> kJobFailures{
    "Timeout limit reached while waiting for frame.",
    "Too many retries of one frame.",
    "Received an unexpected screen type.  Transfer canceled.",
    "Can't open PC file for input.",
    "Can't open PC file for output.",
    "Error reading from send-file.",
    "Error writing to receive-file.",
};

bool IsJobFailure(std::string_view message) {
    for (std::string_view failure : kJobFailures)
        if (message == failure) return true;
    return false;
}

// The batch lines no job has read yet: the rest of the batch file, all of it when
// the run ended before it was opened.
void AppendUnreadLines(Run& run, std::string& text) {
    if (!run.runState.batchMode) {
        if (!run.batch.singleJobTaken && !run.commandLine.job.pcFile.empty())
            text += BatchLineOf(run.commandLine.job) + "\n";
        return;
    }
    DosTextFile& file = run.batch.file;
    if (file.path.empty() && !OpenDosText(file, run.commandLine.batchFile, FifoWait{run.reports.console, 0})) {
        NoteSystemReason(run.runState, run.commandLine.batchFile + ": not copied to RERUN=: " + std::strerror(errno));
        return;
    }
    for (std::string line; ReadDosLine(file, line);) text += line + "\n";
}

bool WriteWhole(const std::string& path, const std::string& text) {
    OwnedFile file(std::fopen(path.c_str(), "w"));
    if (!file.get()) return false;
    bool written = std::fwrite(text.data(), 1, text.size(), file.get()) == text.size();
    return CloseOwnedFile(file) == 0 && written;
}

}  // namespace

bool LineFailed(const Port& port) { return port.link.lost || port.link.sendGaveUp; }

bool FailureEndsOnlyTheJob(const TransferState& transfer, const FatalUnwind& unwind) {
    if (!transfer.settings.continueOnError || !transfer.runState.batchMode) return false;
    if (LineFailed(transfer.terminal.port)) return false;
    return IsJobFailure(unwind.message);
}

void CountJobOutcome(RunState& runState, bool succeeded) {
    if (succeeded) {
        ++runState.jobsSucceeded;
    } else {
        ++runState.jobsFailed;
        runState.rerunLines.push_back(runState.jobLine);
    }
    runState.jobLine.clear();
}

void WriteRerunFile(Run& run) {
    const std::string& path = run.settings.rerunFile;
    if (path.empty()) return;
    RunState& runState = run.runState;
    std::string text;
    for (const std::string& line : runState.rerunLines) text += line + "\n";
    // A fatal error ended the run during this job, or at its batch line.
    if (!runState.jobLine.empty()) text += runState.jobLine + "\n";
    runState.jobLine.clear();
    AppendUnreadLines(run, text);
    std::string fresh = path + ".tavro-new";
    if (WriteWhole(fresh, text) && chmod(fresh.c_str(), NewFileMode()) == 0 && std::rename(fresh.c_str(), path.c_str()) == 0)
        return;
    NoteSystemReason(runState, path + ": RERUN file not written: " + std::strerror(errno));
    std::remove(fresh.c_str());
}

}  // namespace tavro
