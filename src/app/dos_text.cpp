#include "app/dos_text.h"

#include <cerrno>
#include <sys/stat.h>

namespace {

constexpr size_t kStreamBuffer = 5000;
constexpr int kCtrlZ = 0x1A;

int NextRawChar(DosTextFile& file) {
    if (file.rawAhead != -1) {
        int c = file.rawAhead;
        file.rawAhead = -1;
        return c;
    }
    if (file.ended || !file.stream) return EOF;
    int c = std::fgetc(file.stream);
    if (c == EOF || c == kCtrlZ) {
        file.ended = true;
        return EOF;
    }
    return c;
}

// One character as a DOS text stream gives it: CR LF arrives as LF.
int NextChar(DosTextFile& file) {
    int c = NextRawChar(file);
    if (c != '\r') return c;
    int after = NextRawChar(file);
    if (after == '\n') return '\n';
    if (after != EOF) file.rawAhead = after;
    return '\r';
}

}  // namespace

DosTextFile::~DosTextFile() { CloseDosText(*this); }

bool OpenDosText(DosTextFile& file, const std::string& path) {
    CloseDosText(file);
    std::FILE* stream = std::fopen(path.c_str(), "rb");
    if (!stream) return false;
    struct stat info {};
    if (fstat(fileno(stream), &info) == 0 && S_ISDIR(info.st_mode)) {
        std::fclose(stream);
        errno = EISDIR;
        return false;
    }
    std::setvbuf(stream, nullptr, _IOFBF, kStreamBuffer);
    file.stream = stream;
    return true;
}

// A line feed right after the 80th character still ends that line, so that a line
// of exactly 80 characters is not followed by an empty one.
bool ReadDosLine(DosTextFile& file, std::string& line) {
    line.clear();
    bool skipLineFeed = file.afterFullLine;
    file.afterFullLine = false;
    for (;;) {
        int c = NextChar(file);
        if (c == EOF) return !line.empty();
        if (c == '\n') {
            if (!skipLineFeed) return true;
            skipLineFeed = false;
            continue;
        }
        skipLineFeed = false;
        line.push_back(static_cast<char>(c));
        if (line.size() == kLineRoom) {
            file.afterFullLine = true;
            return true;
        }
    }
}

void CloseDosText(DosTextFile& file) {
    if (file.stream) std::fclose(file.stream);
    file.stream = nullptr;
    file.rawAhead = -1;
    file.ended = false;
    file.afterFullLine = false;
}
