// The PC file: binary, with a 5000-byte stream buffer, created with 0666 minus the umask.
#include "xfer/pc_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "app/run_state.h"
#include "xfer/transfer.h"

namespace {

constexpr size_t kStreamBufferSize = 5000;
char streamBuffer[kStreamBufferSize];

bool IsUpload() { return transferJob.direction == Direction::Upload; }

}  // namespace

void FailPcFile(const char* message) {
    // The operating system's reason stays out of the message: trace and stderr only.
    NoteSystemReason(transferJob.pcFile + ": " + std::strerror(errno));
    FatalError(message);
}

void OpenPcFile() {
    const char* mode = IsUpload() ? "rb" : "wb";
    std::FILE* stream = std::fopen(transferJob.pcFile.c_str(), mode);
    if (!stream) FailPcFile(IsUpload() ? "Can't open PC file for input." : "Can't open PC file for output.");
    transferState.pcStream = stream;
    std::setvbuf(stream, streamBuffer, _IOFBF, sizeof streamBuffer);
    if (IsUpload()) {
        struct stat status {};
        if (fstat(fileno(stream), &status) == 0) transferState.fileSize = static_cast<uint32_t>(status.st_size);
    }
}

void FinishPcFile() {
    std::FILE* stream = transferState.pcStream;
    transferState.pcStream = nullptr;
    if (stream && std::fclose(stream) != 0 && !IsUpload()) FailPcFile("Error writing to receive-file.");
}

void ClosePcFile() {
    if (!transferState.pcStream) return;
    std::fclose(transferState.pcStream);
    transferState.pcStream = nullptr;
}
