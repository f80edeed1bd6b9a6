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
#include <random>
#include <fstream>
#include <string>

#include "core/descriptor_wait.h"
#include "core/owned_file.h"
#include "core/polled_stream.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "term/terminal.h"
#include "xfer/transfer.h"

namespace tavro {

namespace {

constexpr const char* kCantOpenInput = "Can't open PC file for input.";
constexpr const char* kCantOpenOutput = "Can't open PC file for output.";
constexpr const char* kChangedWhileSent = "The PC file changed while it was sent.";

void KeepStream(TransferState& transfer, std::FILE* stream) {
    transfer.pcStream.reset(stream);
    std::setvbuf(stream, transfer.streamBuffer, _IOFBF, sizeof transfer.streamBuffer);
}

// The stream takes the descriptor over, so that ClosePcFile closes it on every way out.
void AdoptStream(TransferState& transfer, int fd, std::FILE* stream, const char* failure) {
    if (!stream) {
        int reason = errno;
        close(fd);
        errno = reason;
        FailPcFile(transfer, failure);
    }
    KeepStream(transfer, stream);
}

void StreamFrom(TransferState& transfer, int fd, const char* mode, const char* failure) {
    AdoptStream(transfer, fd, fdopen(fd, mode), failure);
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
    AdoptStream(transfer, fd,
                OpenHeardStream(fd, mode, transfer.console, transfer.job.pcFile,
                                settings.timeoutSeconds),
                failure);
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
        AwaitFifoData(transfer.console, fd, transfer.job.pcFile, transfer.settings.timeoutSeconds);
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

// A name of our own in `directory`, short whatever the target's length: ".tavro-XXXXXX".
std::string TemporaryName(const std::string& directory) {
    static constexpr char kLetters[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::random_device random;
    std::string name = directory + "/.tavro-";
    for (int i = 0; i < 6; ++i) name += kLetters[random() % (sizeof kLetters - 1)];
    return name;
}

// The new file of a download, in the target's directory.  It has no name until it
// takes its place (O_TMPFILE), so that no way of ending, SIGKILL included, leaves
// it behind; where the file system has no unnamed files, it is made under a
// temporary name.  The descriptor, or -1 with errno.
int MakeNewFile(ReceiveFiles& receive, const std::string& directory) {
    int fd = open(directory.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0600);
    if (fd >= 0) {
        // Kept open past the stream, which is closed before the file takes its place.
        receive.unnamed.reset(fcntl(fd, F_DUPFD_CLOEXEC, 0));
        if (receive.unnamed.fd >= 0) return fd;
        close(fd);
        return -1;
    }
    if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) return -1;
    std::string fresh = directory + "/.tavro-XXXXXX";
    fd = mkostemp(fresh.data(), O_CLOEXEC);
    if (fd >= 0) receive.fresh = fresh;
    return fd;
}

std::string FileNameOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

size_t NameRoom(const std::string& directory) {
    long room = pathconf(directory.c_str(), _PC_NAME_MAX);
    return room > 0 ? static_cast<size_t>(room) : NAME_MAX;
}

uint64_t NewFileSize(const ReceiveFiles& receive) {
    struct stat status {};
    bool known = receive.unnamed.fd >= 0 ? fstat(receive.unnamed.fd, &status) == 0
                                         : stat(receive.fresh.c_str(), &status) == 0;
    return known ? static_cast<uint64_t>(status.st_size) : 0;
}

// The new file gone: an unnamed one with its last descriptor, a named one unlinked
// unless it is to stay.
void DropNewFile(ReceiveFiles& receive, bool unlinkNamed = true) {
    receive.unnamed.reset();
    if (unlinkNamed && !receive.fresh.empty()) unlink(receive.fresh.c_str());
    receive.fresh.clear();
}

// A named new file under `name`: over what is there, or only where nothing is
// (a file system that can't tell renames as ever).
bool RenameNewFile(const std::string& fresh, const std::string& name, bool replace) {
    if (!replace && renameat2(AT_FDCWD, fresh.c_str(), AT_FDCWD, name.c_str(), RENAME_NOREPLACE) == 0) return true;
    if (!replace && errno != EINVAL) return false;
    return std::rename(fresh.c_str(), name.c_str()) == 0;
}

// The new file under `name`, replacing what was there, or with `replace` false
// only where nothing is: a target that did not exist when the run began, and that
// another run may have made meanwhile, is not replaced unseen.  An unnamed file
// replaces through a temporary name, since linkat() replaces nothing.  False
// with errno when it could not be placed.
bool PlaceNewFile(ReceiveFiles& receive, const std::string& name, bool replace = true) {
    if (receive.unnamed.fd < 0) {
        if (!RenameNewFile(receive.fresh, name, replace)) return false;
        receive.fresh.clear();
        return true;
    }
    std::string own = "/proc/self/fd/" + std::to_string(receive.unnamed.fd);
    if (!replace) {
        if (linkat(AT_FDCWD, own.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) != 0) return false;
        receive.unnamed.reset();
        return true;
    }
    std::string temporary;
    for (int attempt = 0;; ++attempt) {
        temporary = TemporaryName(DirectoryOf(name));
        if (linkat(AT_FDCWD, own.c_str(), AT_FDCWD, temporary.c_str(), AT_SYMLINK_FOLLOW) == 0) break;
        if (errno != EEXIST || attempt == 100) return false;
    }
    // Once linked, a file can't be unnamed again and linked anew: from here on it is
    // a named one.
    receive.unnamed.reset();
    receive.fresh = temporary;
    if (std::rename(temporary.c_str(), name.c_str()) != 0) return false;
    receive.fresh.clear();
    return true;
}

// The replaced file's owner and group stay where the process may keep them: both as
// root, the group alone where the process belongs to it, else the process's own.
void KeepOwner(int fd, const struct stat& replaced) {
    if (fchown(fd, replaced.st_uid, replaced.st_gid) == 0) return;
    int groupKept = fchown(fd, static_cast<uid_t>(-1), replaced.st_gid);
    (void)groupKept;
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
    receive.targetExisted = exists;
    if (exists) LockTarget(transfer);
    std::string directory = DirectoryOf(receive.target);
    int fd = MakeNewFile(receive, directory);
    // The new file is made in the target's directory: name the directory that refused it.
    if (fd < 0) FailPcFileAt(transfer, directory, kCantOpenOutput);
    StreamFrom(transfer, fd, "wb", kCantOpenOutput);
    // Then the replaced file's mode, which a change of owner may clear.
    if (exists) KeepOwner(fd, status);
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
    if (!upload && (std::fflush(stream) != 0 || (HasNewFile(receive) && fsync(fileno(stream)) != 0)))
        failure = errno;
    int closeFailure = CloseOwnedFile(transfer.pcStream);
    if (failure == 0) failure = closeFailure;
    if (upload || failure == 0) return;
    errno = failure;
    FailPcFile(transfer, "Error writing to receive-file.");
}

void CommitPcFile(TransferState& transfer) {
    ReceiveFiles& receive = transfer.receive;
    if (!HasNewFile(receive)) return;
    if (!PlaceNewFile(receive, receive.target, receive.targetExisted)) {
        if (errno == EEXIST) NoteSystemReason(transfer.runState, receive.target + ": made by another run meanwhile");
        transfer.completionFound = false;   // the target was not replaced
        FailPcFile(transfer, "Error writing to receive-file.");
    }
    // What an earlier failure kept of this target is stale now that it came whole.
    std::string part = transfer.job.pcFile + ".part";
    if (unlink(part.c_str()) != 0 && errno != ENOENT) NoteSystemReason(transfer.runState, part + ": " + std::strerror(errno));
}

void KeepPartialPcFile(TransferState& transfer) {
    ReceiveFiles& receive = transfer.receive;
    if (!HasNewFile(receive)) return;
    RunState& runState = transfer.runState;
    if (NewFileSize(receive) == 0) return DropNewFile(receive);
    // The .part goes beside the name the user gave, where it is looked for, also when
    // that name is a symbolic link; across file systems, beside the file it names.
    std::string part = transfer.job.pcFile + ".part";
    if (FileNameOf(part).size() > NameRoom(DirectoryOf(part))) {
        NoteSystemReason(runState, "the data received so far could not be kept: " + part +
                                       ": the name would be longer than the file system allows");
        return DropNewFile(receive);
    }
    bool placed = PlaceNewFile(receive, part);
    if (!placed && errno == EXDEV) {
        part = receive.target + ".part";
        placed = PlaceNewFile(receive, part);
    }
    if (!placed) {
        NoteSystemReason(runState, part + ": " + std::strerror(errno));
        part = receive.fresh;   // a named new file stays where it is
        DropNewFile(receive, false);
    }
    // Only a file that is there is named: the directory may have gone meanwhile.
    struct stat status {};
    if (part.empty() || stat(part.c_str(), &status) != 0) {
        NoteSystemReason(runState, "the data received so far could not be kept: " +
                                       (part.empty() ? std::string("the new file has no name") : part + ": " + std::strerror(errno)));
        return;
    }
    transfer.partialFile = part;
    NoteSystemReason(runState, "data received so far kept in " + part);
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

}  // namespace tavro
