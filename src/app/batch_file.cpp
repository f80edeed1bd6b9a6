#include "app/batch_file.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <string>

#include "app/command_line.h"
#include "core/dos_text.h"
#include "core/run_state.h"
#include "core/settings.h"

namespace {

struct BatchReader {
    DosTextFile file;
    bool singleJobTaken = false;
};

BatchReader batch;

size_t SkipBlanks(const std::string& line, size_t at) {
    while (at < line.size() && line[at] == ' ') ++at;
    return at;
}

size_t SkipWord(const std::string& line, size_t at) {
    while (at < line.size() && line[at] != ' ') ++at;
    return at;
}

void TakeBatchLine(const std::string& line) {
    size_t at = SkipBlanks(line, 0);
    char first = at < line.size() ? static_cast<char>(std::toupper(static_cast<unsigned char>(line[at]))) : '\0';
    if (first == 'P' || first == 'S') transferJob.direction = Direction::Upload;
    else if (first == 'G' || first == 'R') transferJob.direction = Direction::Download;
    else FatalError(FormatMessage("Batch file error: %s", line.c_str()));
    at = SkipBlanks(line, SkipWord(line, at));
    size_t pcEnd = SkipWord(line, at);
    StoreText(transferJob.pcFile, std::string_view(line).substr(at, pcEnd - at), kPathRoom, "PC-file");
    StoreText(transferJob.mfSpec, std::string_view(line).substr(SkipBlanks(line, pcEnd)), kTextRoom, "MF-file");
}

}  // namespace

void OpenBatchFile() {
    if (OpenDosText(batch.file, commandLine.batchFile)) return;
    NoteSystemReason(commandLine.batchFile + ": " + std::strerror(errno));
    FatalError("Unable to open BATCH file.");
}

bool NextTransferJob() {
    if (!runState.batchMode) {
        bool first = !batch.singleJobTaken;
        batch.singleJobTaken = true;
        return first;
    }
    std::string line;
    if (!ReadDosLine(batch.file, line)) return false;
    TakeBatchLine(line);
    return true;
}

void CloseBatchFile() {
    CloseDosText(batch.file);
    batch.singleJobTaken = false;
}
