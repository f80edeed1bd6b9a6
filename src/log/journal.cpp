// The journal: one record per transfer appended to LOGFILE=, opened and
// closed for each record.  A journal that cannot be opened is skipped, and
// said once a run on stderr, since a missing record is otherwise unseen.
//
// Several runs may append to one journal at once: each record is put together
// first and goes out in one write() on a descriptor opened for appending, so that
// no other run's record can come between its lines, however long its names.  A
// FIFO is opened without waiting (no reader: the journal is skipped) and written
// through poll(), so that a reader that stops never holds the run.
#include "log/journal.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/calendar_text.h"
#include "core/polled_stream.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "port/port.h"
#include "term/terminal.h"
#include "xfer/transfer.h"

namespace tavro {

namespace {

constexpr size_t kScreenLineCells = 73;

// The failure, and where a failed download's data were kept.
std::string ErrorLine(const TransferState& transfer) {
    std::string line = transfer.failure;
    if (!transfer.partialFile.empty()) line += "  (data so far in " + transfer.partialFile + ")";
    return line;
}

void NoteJournalFailure(RunState& runState, const std::string& journalFile, const char* reason) {
    if (!runState.journalFailureNoted) NoteSystemReason(runState, journalFile + ": journal not written: " + reason);
    runState.journalFailureNoted = true;
}

}  // namespace

std::string JournalRecord(const TransferState& transfer, uint32_t elapsedSeconds) {
    CalendarText now = CalendarNow(transfer.clock);
    bool ok = transfer.completionFound;
    // The byte field widens for counts of ten million and more, as the minutes do
    // for a thousand minutes: a number is never cut.
    std::string record = FormatMessage("%s %s  %s %s  %3u:%02u %7llu ", transfer.IsUpload() ? "SEN" : "rec",
                                       ok ? "-OK-" : "FAIL", now.date, now.time, elapsedSeconds / 60,
                                       elapsedSeconds % 60, static_cast<unsigned long long>(transfer.bytesDone));
    // Names and messages are joined rather than formatted: they may pass the message area.
    record += EscapedText(transfer.job.pcFile);
    // A field after the name, which readers that split the line into words pass over.
    if (transfer.runState.line > 0) record += "  (line " + std::to_string(transfer.runState.line) + ")";
    record += "\n";
    if (!ok) record += ">  " + EscapedText(ErrorLine(transfer)) + "\n";
    std::string_view screenLine = TopRowText(transfer.terminal.screen).substr(0, kScreenLineCells);
    record += "    " + EscapedText(screenLine) + "\n";
    return record;
}

void WriteJournalRecord(const TransferState& transfer, uint32_t elapsedSeconds) {
    const std::string& journalFile = transfer.settings.journalFile;
    RunState& runState = transfer.runState;
    if (journalFile.empty()) return;
    int fd = open(journalFile.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0666);
    if (fd < 0) return NoteJournalFailure(runState, journalFile, LogOpenFailure(errno));
    bool whole = WriteToLog(fd, JournalRecord(transfer, elapsedSeconds), transfer.console);
    int reason = errno;
    if (close(fd) != 0 && whole) {
        whole = false;
        reason = errno;
    }
    if (!whole) NoteJournalFailure(runState, journalFile, std::strerror(reason));
}

}  // namespace tavro
