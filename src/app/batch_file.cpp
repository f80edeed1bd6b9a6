#include "app/batch_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/run.h"
#include "core/dos_text.h"
#include "core/run_state.h"
#include "core/settings.h"

namespace {

size_t SkipBlanks(const std::string& line, size_t at) {
    while (at < line.size() && line[at] == ' ') ++at;
    return at;
}

size_t SkipWord(const std::string& line, size_t at) {
    while (at < line.size() && line[at] != ' ') ++at;
    return at;
}

TransferJob BatchJob(const std::string& line) {
    TransferJob job;
    size_t at = SkipBlanks(line, 0);
    char first = at < line.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(line[at]))) : '\0';
    if (first == 'P' || first == 'S') job.direction = Direction::Upload;
    else if (first == 'G' || first == 'R') job.direction = Direction::Download;
    else FatalError(FormatMessage("Batch file error: %s", line.c_str()));
    at = SkipBlanks(line, SkipWord(line, at));
    size_t pcEnd = SkipWord(line, at);
    StoreText(job.pcFile, std::string_view(line).substr(at, pcEnd - at), kPathRoom, "PC-file");
    StoreText(job.mfSpec, std::string_view(line).substr(SkipBlanks(line, pcEnd)), kTextRoom, "MF-file");
    return job;
}

}  // namespace

void OpenBatchFile(Run& run) {
    const std::string& name = run.commandLine.batchFile;
    if (OpenDosText(run.batch.file, name, FifoWait{run.port.reports.console, run.settings.timeoutSeconds})) return;
    NoteSystemReason(run.runState, name + ": " + std::strerror(errno));
    FatalError("Unable to open BATCH file.");
}

bool NextTransferJob(Run& run, TransferJob& job) {
    BatchReader& batch = run.batch;
    if (!run.runState.batchMode) {
        bool first = !batch.singleJobTaken;
        batch.singleJobTaken = true;
        job = run.commandLine.job;
        return first;
    }
    std::string line;
    if (!ReadDosLine(batch.file, line)) return false;
    job = BatchJob(line);
    return true;
}
