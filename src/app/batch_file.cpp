/*
 * Turns batch lines, or the one job of the command line, into TransferJob values that the caller
 * draws one at a time until it gets false. In batch mode OpenBatchFile has to come first, since
 * NextTransferJob reads from the file it opens. A line is cut at blanks into direction, PC name
 * and the rest, which goes to mfSpec with its inner blanks; BatchLineOf writes a job back in that
 * form.
 */
#include "app/batch_file.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/run.h"
#include "core/dos_text.h"
#include "core/run_state.h"
#include "core/settings.h"

namespace tavro {

namespace {

size_t SkipBlanks(const std::string& line, size_t at) {
    while (at < line.size() && line[at] == ' ') ++at;
    return at;
}

size_t SkipWord(const std::string& line, size_t at) {
    while (at < line.size() && line[at] != ' ') ++at;
    return at;
}

// A PC name in double quotes may hold blanks: "Q4 report.txt".  Only a closing quote
// that ends the word makes the quotes a wrapper; any other name is the word as it stands.
struct PcName {
    size_t begin, end;   // the name
    size_t after;        // where the word ends
};

// In PUT "Q4 report.txt" X the quote at 4 closes at 18 with a blank behind it, so the name runs
// from 5 up to but not including 18 and the word ends at 19. Without the closing quote the name
// would be "Q4, its quote included.
PcName PcNameAt(const std::string& line, size_t at) {
    if (at < line.size() && line[at] == '"') {
        size_t close = line.find('"', at + 1);
        if (close != std::string::npos && (close + 1 == line.size() || line[close + 1] == ' '))
            return {at + 1, close, close + 1};
    }
    size_t end = SkipWord(line, at);
    return {at, end, end};
}

// Why a line is no transfer, for stderr beside the message the box shows.
void NoteBadLine(Run& run, const std::string& line) {
    const DosTextFile& file = run.batch.file;
    size_t first = SkipBlanks(line, 0);
    const char* why = first == line.size() ? "an empty line; every line is one transfer"
                      : line[first] == ';' ? "a comment; a batch file has none, every line is one transfer"
                                           : "a line begins with PUT, SEND, GET or RECEIVE";
    NoteSystemReason(run.runState, FormatMessage("%s, line %d: ", file.path.c_str(), file.lineNumber) + why);
}

TransferJob BatchJob(Run& run, const std::string& line) {
    TransferJob job;
    size_t at = SkipBlanks(line, 0);
    // Only the first letter counts, in either case: send and S both upload. An empty or blank line
    // gives '\0' and so ends in the error branch.
    char first = at < line.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(line[at]))) : '\0';
    if (first == 'P' || first == 'S') {
        job.direction = Direction::Upload;
    } else if (first == 'G' || first == 'R') {
        job.direction = Direction::Download;
    } else {
        NoteBadLine(run, line);
        FatalError(FormatMessage("Batch file error: %s", line.c_str()));
    }
    at = SkipBlanks(line, SkipWord(line, at));
    PcName pc = PcNameAt(line, at);
    StoreText(job.pcFile, std::string_view(line).substr(pc.begin, pc.end - pc.begin), kPathRoom, "PC-file");
    StoreText(job.mfSpec, std::string_view(line).substr(SkipBlanks(line, pc.after)), kTextRoom, "MF-file");
    return job;
}

}  // namespace

void OpenBatchFile(Run& run) {
    const std::string& name = run.commandLine.batchFile;
    if (OpenDosText(run.batch.file, name, FifoWait{run.reports.console, run.settings.timeoutSeconds})) return;
    NoteSystemReason(run.runState, name + ": " + std::strerror(errno));
    FatalError("Unable to open BATCH file.");
}

bool NextTransferJob(Run& run, TransferJob& job) {
    BatchReader& batch = run.batch;
    if (!run.runState.batchMode) {
        bool first = !batch.singleJobTaken;
        batch.singleJobTaken = true;
        job = run.commandLine.job;
        if (first) run.runState.jobLine = BatchLineOf(job);
        return first;
    }
    std::string line;
    if (!ReadDosLine(batch.file, line)) return false;
    // Set before the line is parsed, so that the run state already holds it when BatchJob rejects
    // it.
    run.runState.jobLine = line;
    job = BatchJob(run, line);
    return true;
}

std::string BatchLineOf(const TransferJob& job) {
    const std::string& pc = job.pcFile;
    // An empty name needs quotes too: bare, it would vanish and the next word would be read as the
    // PC name.
    bool quoted = pc.empty() || pc.find(' ') != std::string::npos;
    std::string_view mf = job.mfSpec;
    // For an all-blank mfSpec the search gives npos, which min cuts to the size, so the view ends
    // up empty.
    mf.remove_prefix(std::min(mf.size(), mf.find_first_not_of(' ')));
    return (job.direction == Direction::Upload ? "PUT " : "GET ") + (quoted ? '"' + pc + '"' : pc) + " " +
           std::string(mf);
}

}  // namespace tavro
