#include "core/dos_text.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/descriptor_wait.h"
#include "core/reports.h"
#include "core/run_state.h"

namespace tavro {

namespace {

constexpr char kCtrlZ = 0x1A;
constexpr char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kReadPiece = 5000;

// Closes the descriptor on every way out, a FatalError included.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) close(fd);
    }
};

[[noreturn]] void RefuseTooLong(const std::string& path) {
    FatalError(FormatMessage("File \"%s\" is longer than 1 MB.", path.c_str()));
}

// Reads to the end, the first Ctrl-Z or one byte beyond 1 MB; false on a read error.
bool ReadWhole(int fd, bool fifo, DosTextFile& file, const FifoWait& wait) {
    char piece[kReadPiece];
    if (fifo) AwaitFifoData(wait.console, fd, file.path, wait.timeoutSeconds);
    for (;;) {
        ssize_t got = read(fd, piece, sizeof piece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0 && errno == EAGAIN) {
            AwaitFifoData(wait.console, fd, file.path, wait.timeoutSeconds);
            continue;
        }
        if (got < 0) return false;
        if (got == 0) return true;
        file.text.append(piece, static_cast<size_t>(got));
        size_t end = file.text.find(kCtrlZ);
        if (end != std::string::npos) {
            file.text.resize(end);
            return true;
        }
        if (file.text.size() > kTextFileRoom) RefuseTooLong(file.path);
    }
}

}  // namespace

// Opened without waiting: a FIFO without a writer would block open() itself.
bool OpenDosText(DosTextFile& file, const std::string& path, const FifoWait& wait) {
    CloseDosText(file);
    file.path = path;
    Descriptor descriptor{open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
    if (descriptor.fd < 0) return false;
    struct stat info {};
    if (fstat(descriptor.fd, &info) != 0) return false;
    if (S_ISDIR(info.st_mode)) {
        errno = EISDIR;
        return false;
    }
    bool fifo = S_ISFIFO(info.st_mode);
    if (!fifo && !S_ISREG(info.st_mode))
        FatalError(FormatMessage("File \"%s\" is not a regular file or a FIFO.", path.c_str()));
    if (static_cast<size_t>(info.st_size) > kTextFileRoom) RefuseTooLong(path);
    if (!ReadWhole(descriptor.fd, fifo, file, wait)) return false;
    // An editor's UTF-8 byte-order mark is no part of the first line.
    if (file.text.starts_with(kUtf8ByteOrderMark)) file.text.erase(0, sizeof kUtf8ByteOrderMark - 1);
    return true;
}

// A line ends at an LF, a CR, or a CR LF, as DOS, Unix and old Macintosh editors
// write them: a lone CR is never text, or a batch file of CR line ends would run as
// one job with the CRs typed as ENTER.
bool ReadDosLine(DosTextFile& file, std::string& line) {
    line.clear();
    if (file.at >= file.text.size()) return false;
    size_t end = file.text.find_first_of("\r\n", file.at);
    size_t next = end == std::string::npos ? file.text.size() : end + 1;
    if (end == std::string::npos) end = file.text.size();
    else if (file.text[end] == '\r' && next < file.text.size() && file.text[next] == '\n') ++next;
    ++file.lineNumber;
    if (end - file.at > kLineRoom)
        FatalError(FormatMessage("Line %d of \"%s\" is longer than 4095 characters.", file.lineNumber,
                                 file.path.c_str()));
    line.assign(file.text, file.at, end - file.at);
    file.at = next;
    return true;
}

void CloseDosText(DosTextFile& file) { file = DosTextFile{}; }

}  // namespace tavro
