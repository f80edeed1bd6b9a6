// The trace file: notes, labelled vertical hexadecimal dumps of every byte
// sent and consumed, and host screen dumps.  Appended to, through a
// 5000-byte stream buffer that CloseTrace flushes.
#include "log/trace.h"

#include <cstdio>
#include <string>

#include "app/settings.h"
#include "log/calendar_text.h"
#include "port/tick_clock.h"
#include "term/host_screen.h"

namespace {

constexpr size_t kStreamBuffer = 5000;
constexpr uint16_t kBlockBytes = 64;
constexpr int kHeadingWidth = 15;
constexpr char kHexDigits[] = "0123456789ABCDEF";

// A null stream means no trace is open, and the public operations test that before they write. The
// buffer is lent to the stream by setvbuf, so it has to outlive it.
struct TraceFile {
    std::FILE* stream = nullptr;
    char buffer[kStreamBuffer];
};

TraceFile trace;

void WriteCalendarLine(const char* what) {
    CalendarText now = CalendarNow();
    std::fprintf(trace.stream, "\n\n*****  %s: %s %s  *****", what, now.date, now.time);
}

// Each row of a record begins with its heading, cut and padded to 15 characters.
void WriteColumn(const std::string& heading) {
    std::fprintf(trace.stream, "\n%-*.*s", kHeadingWidth, kHeadingWidth, heading.c_str());
}

char TextForm(uint8_t byte) {
    // Escape gets a mark of its own; a real tilde, 0x7E, lies above the printable range here and
    // shows as a dot, so the two can't be confused.
    if (byte == 0x1B) return '~';
    if (byte >= 0x20 && byte <= 0x7D) return static_cast<char>(byte);
    return '.';
}

// The values index the headings in TraceRecord, so both must keep the same order.
enum class Row : uint8_t { Text, HighDigit, LowDigit };

// Writes one of a block's three rows; byte 0x41 gives A, 4 and 1 beneath each other in one column.
void WriteBlockRow(Row row, const uint8_t* bytes, uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t byte = bytes[i];
        char shown = row == Row::Text        ? TextForm(byte)
                     : row == Row::HighDigit ? kHexDigits[byte >> 4]
                                             : kHexDigits[byte & 0x0F];
        std::fputc(shown, trace.stream);
    }
}

std::string TimeOfDay() {
    ClockTime now = TicksToClock(ReadTicks());
    char text[32];
    std::snprintf(text, sizeof text, "  %02d:%02d:%02d.%02d", now.hours, now.minutes, now.seconds,
                  now.hundredths);
    return text;
}

}  // namespace

bool TraceIsOpen() { return trace.stream != nullptr; }

void OpenTrace() {
    // A second call while open keeps the current stream and adds no second OPEN line.
    if (TraceIsOpen() || settings.traceFile.empty()) return;
    trace.stream = std::fopen(settings.traceFile.c_str(), "a");
    if (!trace.stream) return;
    // The buffer must be set before the first write to the stream.
    std::setvbuf(trace.stream, trace.buffer, _IOFBF, sizeof trace.buffer);
    WriteCalendarLine("OPEN");
}

void CloseTrace() {
    if (!TraceIsOpen()) return;
    WriteCalendarLine("CLOSE");
    std::fclose(trace.stream);
    // Clearing the pointer turns later trace calls into no-ops and lets OpenTrace open the file
    // again.
    trace.stream = nullptr;
}

void TraceNote(std::string_view text) {
    if (!TraceIsOpen()) return;
    // The view need not end in a null, so its length is passed as the precision.
    std::fprintf(trace.stream, "\n>  %.*s", static_cast<int>(text.size()), text.data());
}

void TraceRecord(uint16_t count, const uint8_t* bytes, const char* direction, const char* label) {
    if (!TraceIsOpen()) return;
    std::string headings[3] = {std::string(direction) + " = " + std::to_string(count),
                               std::string("  ") + label, TimeOfDay()};
    std::fputc('\n', trace.stream);
    uint16_t offset = 0;
    // The body runs at least once, so a count of 0 still writes the three headings. A count of 100
    // gives blocks of 64 and 36 bytes.
    do {
        uint16_t block = static_cast<uint16_t>(std::min<int>(count - offset, kBlockBytes));
        if (offset > 0) std::fputc('\n', trace.stream);
        for (Row row : {Row::Text, Row::HighDigit, Row::LowDigit}) {
            // Later blocks get a blank heading of the same width, which keeps their data in line
            // with the first.
            WriteColumn(offset == 0 ? headings[static_cast<int>(row)] : std::string());
            WriteBlockRow(row, bytes + offset, block);
        }
        offset = static_cast<uint16_t>(offset + block);
    } while (offset < count);
}

void TraceScreen(const char* label) {
    if (!TraceIsOpen()) return;
    std::fprintf(trace.stream, "\n\n***** BEGIN: %s *****\n", label);
    // The cells go out as one run, with no line breaks between screen rows.
    std::fwrite(hostScreen.cells, 1, kScreenCells, trace.stream);
    std::fprintf(trace.stream, "\n***** END: %s *****\n", label);
}

void TraceText(std::string_view text) {
    if (!TraceIsOpen()) return;
    std::fwrite(text.data(), 1, text.size(), trace.stream);
}
