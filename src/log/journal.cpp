// The journal: one record per transfer appended to LOGFILE=, opened and
// closed for each record.  A journal that cannot be opened is skipped, and
// said once a run on stderr, since a missing record is otherwise unseen.
#include "log/journal.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "core/calendar_text.h"
#include "core/owned_file.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "term/terminal.h"
#include "xfer/transfer.h"

namespace {

constexpr size_t kStreamBuffer = 5000;
constexpr size_t kScreenLineCells = 73;

// The failure, and where a failed download's data were kept.
std::string ErrorLine(const TransferState& transfer) {
    std::string line = transfer.failure;
    if (!transfer.partialFile.empty()) line += "  (data so far in " + transfer.partialFile + ")";
    return line;
}

}  // namespace

void WriteJournalRecord(const TransferState& transfer, uint32_t elapsedSeconds) {
    const std::string& journalFile = transfer.settings.journalFile;
    RunState& runState = transfer.runState;
    if (journalFile.empty()) return;
    // The buffer comes first: the stream, closed first, still writes from it.
    char buffer[kStreamBuffer];
    OwnedFile owner(std::fopen(journalFile.c_str(), "a"));
    std::FILE* journal = owner.get();
    if (!journal) {
        if (!runState.journalFailureNoted)
            NoteSystemReason(runState, journalFile + ": journal not written: " + std::strerror(errno));
        runState.journalFailureNoted = true;
        return;
    }
    std::setvbuf(journal, buffer, _IOFBF, sizeof buffer);
    CalendarText now = CalendarNow();
    bool ok = transfer.completionFound;
    std::fprintf(journal, "%s %s  %s %s  %3u:%02u %7lu %s\n",
                 transfer.IsUpload() ? "SEN" : "rec", ok ? "-OK-" : "FAIL",
                 now.date, now.time, elapsedSeconds / 60, elapsedSeconds % 60,
                 static_cast<unsigned long>(transfer.bytesDone), EscapedText(transfer.job.pcFile).c_str());
    if (!ok) std::fprintf(journal, ">  %s\n", EscapedText(ErrorLine(transfer)).c_str());
    std::string_view screenLine = TopRowText(transfer.terminal.screen).substr(0, kScreenLineCells);
    std::fprintf(journal, "    %s\n", EscapedText(screenLine).c_str());
}
