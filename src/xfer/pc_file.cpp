// The PC file: binary, with a 5000-byte stream buffer.  A receive-file is written
// under a new name beside its target, with the mode the target has (0666 minus the
// umask for a new one), and renamed over the target once the transfer is complete.
#include "xfer/pc_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "core/descriptor_wait.h"
#include "core/polled_stream.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "term/terminal.h"
#include "xfer/transfer.h"

namespace {

constexpr const char* kCantOpenInput = "Can't open PC file for input.";
constexpr const char* kCantOpenOutput = "Can't open PC file for output.";
constexpr const char* kChangedWhileSent = "The PC file changed while it was sent.";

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

// A stream of its own over a FIFO or device: its waits are polled, so that a writer
// or reader that stalls never holds the run past ESC or a signal.
void PolledStreamFrom(TransferState& transfer, int fd, const char* mode, const char* failure) {
    const Settings& settings = transfer.settings;
    std::FILE* stream = OpenHeardStream(fd, mode, transfer.terminal.port.reports.console, transfer.job.pcFile,
                                        settings.timeoutSeconds);
    if (!stream) {
        int reason = errno;
        close(fd);
        errno = reason;
        FailPcFile(transfer, failure);
    }
    Remember(transfer, stream);
}

// What can be sent is what has an end: a file, or a FIFO whose writer closes it.  A
// directory has no data, and a device such as /dev/zero never ends.
const char* UnsendableKind(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return nullptr;
}

void RefuseUnsendable(const TransferState& transfer, const struct stat& status) {
    const char* kind = UnsendableKind(status.st_mode);
    if (!kind) return;
    NoteSystemReason(transfer.runState, transfer.job.pcFile + ": " + kind + ", not a file: only a file or a FIFO can be sent");
    FatalError(kCantOpenInput);
}

void OpenSendFile(TransferState& transfer) {
    int fd = OpenWithoutWaiting(transfer, O_RDONLY, kCantOpenInput);
    struct stat status {};
    if (fstat(fd, &status) != 0) {
        int reason = errno;
        close(fd);
        errno = reason;
        FailPcFile(transfer, kCantOpenInput);
    }
    if (S_ISFIFO(status.st_mode)) {
        PolledStreamFrom(transfer, fd, "rb", kCantOpenInput);
        AwaitFifoData(transfer.terminal.port.reports.console, fd, transfer.job.pcFile, transfer.settings.timeoutSeconds);
        return;
    }
    StreamFrom(transfer, fd, "rb", kCantOpenInput);
    RefuseUnsendable(transfer, status);
    ClearNonBlocking(fd);
    transfer.fileSize = static_cast<uint64_t>(status.st_size);
    transfer.sendStamp = {true, transfer.fileSize, status.st_mtim};
}

// A device or a FIFO takes the data as they come: there is nothing to keep aside.
void OpenReceiveDevice(TransferState& transfer) {
    int fd = OpenWithoutWaiting(transfer, O_WRONLY, kCantOpenOutput);
    PolledStreamFrom(transfer, fd, "wb", kCantOpenOutput);
}

std::string DirectoryOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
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

// The process holding a flock on the file, from /proc/locks ("1: FLOCK  ADVISORY
// WRITE 1234 08:02:131 0 EOF"); 0 when none is found.
long FlockHolder(const struct stat& file) {
    std::ifstream locks("/proc/locks");
    for (std::string line; std::getline(locks, line);) {
        char kind[16] = {}, mode[16] = {}, access[16] = {};
        long pid = 0;
        unsigned deviceMajor = 0, deviceMinor = 0;
        unsigned long inode = 0;
        if (std::sscanf(line.c_str(), "%*d: %15s %15s %15s %ld %x:%x:%lu", kind, mode, access, &pid, &deviceMajor,
                        &deviceMinor, &inode) != 7)
            continue;
        if (std::strcmp(kind, "FLOCK") == 0 && deviceMajor == major(file.st_dev) && deviceMinor == minor(file.st_dev) &&
            inode == file.st_ino)
            return pid;
    }
    return 0;
}

// A target is written by one run at a time: the run holds a flock on it until the
// transfer ends, and a second run is refused before the host is asked for anything.
void LockTarget(TransferState& transfer) {
    const std::string& target = transfer.receive.target;
    int fd = open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return;   // a target that may be written but not read goes unlocked
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        transfer.receive.lock.reset(fd);
        return;
    }
    int reason = errno;
    struct stat status {};
    fstat(fd, &status);
    close(fd);
    if (reason != EWOULDBLOCK) return;
    long holder = FlockHolder(status);
    std::string who = holder > 0 ? "process " + std::to_string(holder) : std::string("its process is not known");
    NoteSystemReason(transfer.runState, target + ": locked by another run of tavro (" + who + ")");
    FatalError(FormatMessage("The PC file is being written by another run (%s).", who.c_str()));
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
    if (exists) LockTarget(transfer);
    std::string fresh = receive.target + ".tavro-XXXXXX";
    int fd = mkostemp(fresh.data(), O_CLOEXEC);
    // The new file is made in the target's directory: name the directory that refused it.
    if (fd < 0) FailPcFileAt(transfer, DirectoryOf(receive.target), kCantOpenOutput);
    receive.fresh = fresh;
    StreamFrom(transfer, fd, "wb", kCantOpenOutput);
    if (fchmod(fd, exists ? (status.st_mode & 0777) : NewFileMode()) != 0) FailPcFile(transfer, kCantOpenOutput);
}

}  // namespace

void FailPcFile(const TransferState& transfer, const char* message) {
    FailPcFileAt(transfer, transfer.job.pcFile, message);
}

void FailPcFileAt(const TransferState& transfer, const std::string& path, const char* message) {
    // The operating system's reason stays out of the message: trace and stderr only.
    NoteSystemReason(transfer.runState, path + ": " + std::strerror(errno));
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
    // Only a file that is there is named: the directory may have gone meanwhile.
    if (stat(part.c_str(), &status) != 0) {
        NoteSystemReason(transfer.runState, "the data received so far could not be kept: " + part + ": " +
                                                std::strerror(errno));
        return;
    }
    transfer.partialFile = part;
    NoteSystemReason(transfer.runState, "data received so far kept in " + part);
}

namespace {

std::string Bytes(uint64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// What changed, in words; empty when nothing did.
std::string SendFileChange(const SendFileStamp& stamp, uint64_t read, const struct stat& now) {
    auto size = static_cast<uint64_t>(now.st_size);
    if (read > stamp.size) return "more than its " + Bytes(stamp.size) + " were read: it grew while it was sent";
    if (size != stamp.size) return Bytes(stamp.size) + " when the upload began, " + Bytes(size) + " now";
    if (read != stamp.size) return Bytes(read) + " of its " + Bytes(stamp.size) + " could be read";
    if (now.st_mtim.tv_sec != stamp.modified.tv_sec || now.st_mtim.tv_nsec != stamp.modified.tv_nsec)
        return "written to while it was sent (its modification time changed)";
    return {};
}

}  // namespace

void CheckSendFileUnchanged(const TransferState& transfer, bool atEnd) {
    const SendFileStamp& stamp = transfer.sendStamp;
    std::FILE* stream = transfer.pcStream.get();
    if (!stamp.regular || !stream) return;
    auto read = static_cast<uint64_t>(ftello(stream));
    if (!atEnd && read <= stamp.size) return;
    struct stat now {};
    if (fstat(fileno(stream), &now) != 0) FailPcFile(transfer, "Error reading from send-file.");
    std::string change = SendFileChange(stamp, read, now);
    if (change.empty()) return;
    NoteSystemReason(transfer.runState, transfer.job.pcFile + ": " + change +
                                            "; the host keeps nothing of it: send a copy of a file that is still written to");
    FatalError(kChangedWhileSent);
}

void ClosePcFile(TransferState& transfer) {
    transfer.pcStream.reset();
    KeepPartialPcFile(transfer);
}
