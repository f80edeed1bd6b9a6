// The trace file: notes, labelled vertical hexadecimal dumps of every byte
// sent and consumed, and host screen dumps.  Appended to, through a
// 5000-byte stream buffer that CloseTrace flushes.
//
// A line that never goes quiet could fill the disk through the trace, which
// grows many times faster than the line.  So a run adds at most TRACELIMIT=
// megabytes: every element is measured before it is written, and the first
// one that would pass the limit is replaced by the note "trace limit reached";
// only the close line follows it.  Room for both is kept inside the limit.
#include "core/trace.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>

#include "core/calendar_text.h"
#include "core/owned_file.h"
#include "core/polled_stream.h"
#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"

namespace tavro {

namespace {

constexpr size_t kStreamBuffer = 5000;
constexpr uint16_t kBlockBytes = 64;
constexpr int kHeadingWidth = 15;
constexpr char kHexDigits[] = "0123456789ABCDEF";

constexpr uint64_t kMegabyte = 1024 * 1024;
constexpr std::string_view kLimitNote = "\n>  trace limit reached";
// The limit note and the close line ("\n\n*****  CLOSE: MM/DD/YY HH:MM:SS  *****").
constexpr uint64_t kClosingRoom = 64;

}  // namespace

// The buffer comes first: the stream, destroyed first, may still write into it.
// The lock is recursive: a note of the run (the limit reached) is traced again.
struct TraceFile {
    std::recursive_mutex lock;
    char buffer[kStreamBuffer];
    OwnedFile stream;
    uint64_t written = 0;   // by this run
    uint64_t limit = 0;     // bytes; 0 = none
    bool full = false;
    std::string path;
    RunState* run = nullptr;   // the run the trace is open for, which hears that the limit was reached
    TickClock clock = kRealTickClock;   // that run's, for the time of each record
};

namespace {

// The process's own trace, the first line's; a line's thread may be given another.
TraceSink processTrace;
// Listed with its reason in src/README.md: FatalError reaches the trace from any layer.
thread_local TraceSink* currentTrace = nullptr;

TraceFile& CurrentTrace() { return *(currentTrace ? currentTrace : &processTrace)->file; }

void NoteLimitReached(TraceFile& trace) {
    trace.full = true;
    std::fwrite(kLimitNote.data(), 1, kLimitNote.size(), trace.stream.get());
    NoteSystemReason(*trace.run, trace.path + ": trace limit reached; the rest of the run is not traced");
}

// Whether an element of `size` bytes may still be written; counts it when it may.
bool Admit(TraceFile& trace, uint64_t size) {
    if (trace.full) return false;
    if (trace.limit == 0 || trace.written + size + kClosingRoom <= trace.limit) {
        trace.written += size;
        return true;
    }
    NoteLimitReached(trace);
    return false;
}

// A trace whose FIFO reader stopped taking it, or whose disk is full, is given up
// for the rest of the run rather than holding it; stderr says so.
void GiveUpOnFailure(TraceFile& trace) {
    if (!std::ferror(trace.stream.get())) return;
    int reason = errno;
    trace.stream.reset();
    NoteSystemReason(*trace.run, trace.path + ": trace given up: " +
                                     (reason == EAGAIN ? std::string("its reader took nothing for a while")
                                                       : std::string(std::strerror(reason))));
    trace.run = nullptr;
}

void Put(TraceFile& trace, std::string_view text) {
    if (Admit(trace, text.size())) std::fwrite(text.data(), 1, text.size(), trace.stream.get());
    GiveUpOnFailure(trace);
}

std::string CalendarLine(const TraceFile& trace, const char* what) {
    CalendarText now = CalendarNow(trace.clock);
    return std::string("\n\n*****  ") + what + ": " + now.date + " " + now.time + "  *****";
}

// What TraceRecord writes for count bytes: an empty line, then for each block
// of 64 three rows of heading and data, with an empty line between blocks.
uint64_t RecordSize(uint16_t count) {
    uint64_t blocks = count == 0 ? 1 : (count + kBlockBytes - 1) / kBlockBytes;
    return 1 + (blocks - 1) + 3 * (1 + kHeadingWidth) * blocks + 3 * uint64_t{count};
}

// Each row of a record begins with its heading, cut and padded to 15 characters.
void WriteColumn(TraceFile& trace, const std::string& heading) {
    std::fprintf(trace.stream.get(), "\n%-*.*s", kHeadingWidth, kHeadingWidth, heading.c_str());
}

char TextForm(uint8_t byte) {
    if (byte == 0x1B) return '~';
    if (byte >= 0x20 && byte <= 0x7D) return static_cast<char>(byte);
    return '.';
}

enum class Row : uint8_t { Text, HighDigit, LowDigit };

void WriteBlockRow(TraceFile& trace, Row row, const uint8_t* bytes, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        char shown = row == Row::Text        ? TextForm(byte)
                     : row == Row::HighDigit ? kHexDigits[byte >> 4]
                                             : kHexDigits[byte & 0x0F];
        std::fputc(shown, trace.stream.get());
    }
}

std::string TimeOfDay(const TraceFile& trace) {
    ClockTime now = TicksToClock(ReadTicks(trace.clock));
    char text[32];
    std::snprintf(text, sizeof text, "  %02d:%02d:%02d.%02d", now.hours, now.minutes, now.seconds,
                  now.hundredths);
    return text;
}

// A trace belongs to one run: the file is locked while the run writes it.  A run
// that finds it locked by another writes "<file>.<its process id>" beside it and
// says so.  A FIFO or device is opened without waiting for a reader and is not
// locked.  The descriptor, or -1 with errno.
int OpenTraceFile(std::string& path, RunState& runState) {
    constexpr int kFlags = O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC;
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path.c_str(), kFlags, 0666);
        if (fd < 0) return -1;
        struct stat status {};
        if (fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
        int reason = errno;
        close(fd);
        if (reason != EWOULDBLOCK || attempt > 0) {
            errno = reason;
            return -1;
        }
        std::string own = path + "." + std::to_string(getpid());
        NoteSystemReason(runState, path + ": in use by another run's trace; this run's trace is " + own);
        path = own;
    }
    return -1;
}

// Regular files are written as they are; a FIFO's or device's writes wait in poll().
std::FILE* TraceStream(int fd, const ConsoleReport& console) {
    struct stat status {};
    if (fstat(fd, &status) == 0 && S_ISREG(status.st_mode)) return fdopen(fd, "a");
    return OpenLogStream(fd, console);
}

}  // namespace

TraceSink::TraceSink() : file(std::make_unique<TraceFile>()) {}
TraceSink::~TraceSink() = default;

void UseTraceSink(TraceSink* sink) { currentTrace = sink; }

std::string LineTracePath(const std::string& path, unsigned line) {
    if (line <= 1) return path;
    size_t name = path.rfind('/');
    name = name == std::string::npos ? 0 : name + 1;
    size_t dot = path.rfind('.');
    std::string number = "." + std::to_string(line);
    if (dot == std::string::npos || dot <= name) return path + number;
    return path.substr(0, dot) + number + path.substr(dot);
}

bool TraceIsOpen() {
    TraceFile& trace = CurrentTrace();
    std::lock_guard lock(trace.lock);
    return trace.stream != nullptr;
}

namespace {

void OpenTraceAt(TraceFile& trace, std::string path, uint64_t limit, RunState& runState, const TickClock& clock,
                 const ConsoleReport& console) {
    int fd = OpenTraceFile(path, runState);
    std::FILE* stream = fd < 0 ? nullptr : TraceStream(fd, console);
    if (!stream) {
        int reason = errno;
        if (fd >= 0) close(fd);
        NoteSystemReason(runState, path + ": trace not written: " + LogOpenFailure(reason));
        return;
    }
    trace.stream.reset(stream);
    trace.path = path;
    trace.run = &runState;
    trace.clock = clock;
    std::setvbuf(trace.stream.get(), trace.buffer, _IOFBF, sizeof trace.buffer);
    trace.written = 0;
    trace.limit = limit;
    trace.full = false;
    Put(trace, CalendarLine(trace, "OPEN"));
}

}  // namespace

void OpenTrace(const Settings& settings, RunState& runState, const TickClock& clock, const ConsoleReport& console) {
    OpenLineTrace(settings, 1, 1, runState, clock, console);
}

void OpenLineTrace(const Settings& settings, unsigned line, unsigned lines, RunState& runState,
                   const TickClock& clock, const ConsoleReport& console) {
    TraceFile& trace = CurrentTrace();
    std::lock_guard lock(trace.lock);
    if (trace.stream != nullptr || settings.traceFile.empty()) return;
    uint64_t limit = uint64_t{settings.traceLimitMegabytes} * kMegabyte / (lines == 0 ? 1 : lines);
    OpenTraceAt(trace, LineTracePath(settings.traceFile, line), limit, runState, clock, console);
}

// The close line is always written: its room was kept.
void CloseTrace() {
    TraceFile& trace = CurrentTrace();
    std::lock_guard lock(trace.lock);
    if (trace.stream == nullptr) return;
    std::string closeLine = CalendarLine(trace, "CLOSE");
    std::fwrite(closeLine.data(), 1, closeLine.size(), trace.stream.get());
    trace.stream.reset();
    trace.run = nullptr;
}

// Notes carry names and values from outside: escaped, so that none can forge a line.
void TraceNote(std::string_view text) {
    TraceFile& trace = CurrentTrace();
    std::lock_guard lock(trace.lock);
    if (trace.stream == nullptr) return;
    Put(trace, "\n>  " + EscapedText(text));
}

void TraceRecord(uint16_t count, const uint8_t* bytes, const char* direction, const char* label) {
    TraceFile& trace = CurrentTrace();
    std::lock_guard lock(trace.lock);
    if (trace.stream == nullptr || !Admit(trace, RecordSize(count))) return;
    std::string headings[3] = {std::string(direction) + " = " + std::to_string(count),
                               std::string("  ") + label, TimeOfDay(trace)};
    std::fputc('\n', trace.stream.get());
    uint16_t offset = 0;
    // A failed write gives the trace up at the record's end, not within it.
    do {
        uint16_t block = static_cast<uint16_t>(std::min<int>(count - offset, kBlockBytes));
        if (offset > 0) std::fputc('\n', trace.stream.get());
        for (Row row : {Row::Text, Row::HighDigit, Row::LowDigit}) {
            WriteColumn(trace, offset == 0 ? headings[static_cast<int>(row)] : std::string());
            WriteBlockRow(trace, row, bytes + offset, block);
        }
        offset = static_cast<uint16_t>(offset + block);
    } while (offset < count);
    GiveUpOnFailure(trace);
}

void TraceScreen(const char* label, std::string_view cells) {
    TraceFile& trace = CurrentTrace();
    std::lock_guard lock(trace.lock);
    if (trace.stream == nullptr) return;
    std::string dump = std::string("\n\n***** BEGIN: ") + label + " *****\n";
    dump.append(cells);
    dump += std::string("\n***** END: ") + label + " *****\n";
    Put(trace, dump);
}

void TraceText(std::string_view text) {
    TraceFile& trace = CurrentTrace();
    std::lock_guard lock(trace.lock);
    if (trace.stream == nullptr) return;
    Put(trace, text);
}

}  // namespace tavro
