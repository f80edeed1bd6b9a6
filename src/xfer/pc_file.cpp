// The PC file: binary, with a 5000-byte stream buffer.  A receive-file is written
// under a new name beside its target, with the mode the target has (0666 minus the
// umask for a new one), and renamed over the target once the transfer is complete.
#include "xfer/pc_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/descriptor_wait.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "term/terminal.h"
#include "xfer/transfer.h"

namespace {

constexpr const char* kCantOpenInput = "Can't open PC file for input.";
constexpr const char* kCantOpenOutput = "Can't open PC file for output.";

void Remember(TransferState& transfer, std::FILE* stream) {
    transfer.pcStream.reset(stream);
    std::setvbuf(stream, transfer.streamBuffer, _IOFBF, sizeof transfer.streamBuffer);
}

// The stream takes the descriptor over, so that ClosePcFile closes it on every way out.
void StreamFrom(TransferState& transfer, int fd, const char* mode, const char* failure) {
    std::FILE* stream = fdopen(fd, mode);
    if (!stream) {
        int reason = errno;
        close(fd);
        errno = reason;
        FailPcFile(transfer, failure);
    }
    Remember(transfer, stream);
}

// Opened without waiting, since open() blocks on a FIFO until its other end is opened.
int OpenWithoutWaiting(const TransferState& transfer, int flags, const char* failure) {
    int fd = open(transfer.job.pcFile.c_str(), flags | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) FailPcFile(transfer, failure);
    return fd;
}

void ClearNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK); }

void OpenSendFile(TransferState& transfer) {
    int fd = OpenWithoutWaiting(transfer, O_RDONLY, kCantOpenInput);
    StreamFrom(transfer, fd, "rb", kCantOpenInput);
    struct stat status {};
    if (fstat(fd, &status) != 0) return;
    if (S_ISFIFO(status.st_mode))
        AwaitFifoData(transfer.terminal.port.reports.console, fd, transfer.job.pcFile, transfer.settings.timeoutSeconds);
    ClearNonBlocking(fd);
    transfer.fileSize = static_cast<uint32_t>(status.st_size);
}

// A device or a FIFO takes the data as they come: there is nothing to keep aside.
void OpenReceiveDevice(TransferState& transfer) {
    int fd = OpenWithoutWaiting(transfer, O_WRONLY, kCantOpenOutput);
    ClearNonBlocking(fd);
    StreamFrom(transfer, fd, "wb", kCantOpenOutput);
}

mode_t NewFileMode() {
    mode_t mask = umask(0);
    umask(mask);
    return 0666 & ~mask;
}

// Through a symbolic link the new file goes beside the file it names, so that the
// link stays and the rename stays within one file system.
std::string ReplacedFile(const std::string& pcFile) {
    struct stat status {};
    if (lstat(pcFile.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) return pcFile;
    char resolved[PATH_MAX];
    return realpath(pcFile.c_str(), resolved) ? std::string(resolved) : pcFile;
}

void OpenReceiveFile(TransferState& transfer) {
    const std::string& pcFile = transfer.job.pcFile;
    ReceiveFiles& receive = transfer.receive;
    struct stat status {};
    bool exists = stat(pcFile.c_str(), &status) == 0;
    if (!exists && errno != ENOENT) FailPcFile(transfer, kCantOpenOutput);
    if (exists && S_ISDIR(status.st_mode)) {
        errno = EISDIR;
        FailPcFile(transfer, kCantOpenOutput);
    }
    if (exists && !S_ISREG(status.st_mode)) return OpenReceiveDevice(transfer);
    // A file the user may not write is not replaced behind their back.
    if (exists && access(pcFile.c_str(), W_OK) != 0) FailPcFile(transfer, kCantOpenOutput);
    receive.target = exists ? ReplacedFile(pcFile) : pcFile;
    std::string fresh = receive.target + ".tavro-XXXXXX";
    int fd = mkostemp(fresh.data(), O_CLOEXEC);
    if (fd < 0) FailPcFile(transfer, kCantOpenOutput);
    receive.fresh = fresh;
    StreamFrom(transfer, fd, "wb", kCantOpenOutput);
    if (fchmod(fd, exists ? (status.st_mode & 0777) : NewFileMode()) != 0) FailPcFile(transfer, kCantOpenOutput);
}

}  // namespace

void FailPcFile(const TransferState& transfer, const char* message) {
    // The operating system's reason stays out of the message: trace and stderr only.
    NoteSystemReason(transfer.runState, transfer.job.pcFile + ": " + std::strerror(errno));
    FatalError(message);
}

void OpenPcFile(TransferState& transfer) {
    if (transfer.IsUpload()) {
        OpenSendFile(transfer);
    } else {
        OpenReceiveFile(transfer);
    }
}

// The new file's data are on the disk before it may take the target's place.
void FinishPcFile(TransferState& transfer) {
    std::FILE* stream = transfer.pcStream.get();
    if (!stream) return;
    int failure = 0;
    bool upload = transfer.IsUpload();
    const ReceiveFiles& receive = transfer.receive;
    if (!upload && (std::fflush(stream) != 0 || (!receive.fresh.empty() && fsync(fileno(stream)) != 0)))
        failure = errno;
    int closeFailure = CloseOwnedFile(transfer.pcStream);
    if (failure == 0) failure = closeFailure;
    if (upload || failure == 0) return;
    errno = failure;
    FailPcFile(transfer, "Error writing to receive-file.");
}

void CommitPcFile(TransferState& transfer) {
    ReceiveFiles& receive = transfer.receive;
    if (receive.fresh.empty()) return;
    if (std::rename(receive.fresh.c_str(), receive.target.c_str()) != 0) {
        transfer.completionFound = false;   // the target was not replaced
        FailPcFile(transfer, "Error writing to receive-file.");
    }
    receive.fresh.clear();
    // What an earlier failure kept of this target is stale now that it came whole.
    std::string part = receive.target + ".part";
    if (unlink(part.c_str()) != 0 && errno != ENOENT) NoteSystemReason(transfer.runState, part + ": " + std::strerror(errno));
}

void KeepPartialPcFile(TransferState& transfer) {
    ReceiveFiles& receive = transfer.receive;
    if (receive.fresh.empty()) return;
    std::string fresh = receive.fresh;
    receive.fresh.clear();
    struct stat status {};
    if (stat(fresh.c_str(), &status) == 0 && status.st_size == 0) {
        unlink(fresh.c_str());
        return;
    }
    std::string part = receive.target + ".part";
    if (std::rename(fresh.c_str(), part.c_str()) != 0) {
        NoteSystemReason(transfer.runState, part + ": " + std::strerror(errno));
        part = fresh;
    }
    transfer.partialFile = part;
    NoteSystemReason(transfer.runState, "data received so far kept in " + part);
}

void ClosePcFile(TransferState& transfer) {
    transfer.pcStream.reset();
    KeepPartialPcFile(transfer);
}
