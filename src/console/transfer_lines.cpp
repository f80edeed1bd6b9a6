/*
 * Builds the progress and summary lines of a transfer and sends the progress lines out when there
 * is no terminal. ReportProgressLine asks DueProgressLine whether a line is due; that decision
 * rests on the ProgressLines record passed in, which holds the time and byte count of the last
 * line. Both kinds of line take their job text, clock time and rate from the same helpers, so they
 * agree in form.
 */
#include "console/transfer_lines.h"

#include "console/progress.h"

namespace tavro {

namespace {

constexpr uint64_t kTenths = 10;

constexpr uint64_t kMicrosPerSecond = 1'000'000;

// Whole seconds and characters a second of the real time a transfer took.
uint64_t Seconds(uint64_t micros) { return micros / kMicrosPerSecond; }

unsigned long long CharactersPerSecond(uint64_t bytes, uint64_t micros) {
    // Dividing first keeps the products small: 40000 bytes in 4000000 microseconds give 0 + 40000
    // * 1000000 / 4000000 = 10000. No elapsed time gives 0 instead of a division by zero.
    return micros == 0 ? 0 : bytes / micros * kMicrosPerSecond + bytes % micros * kMicrosPerSecond / micros;
}

// Parts of the size done, in `parts`: the quotient first, so that no product passes 64 bits.
uint64_t PartsDone(uint64_t bytes, uint64_t size, uint64_t parts) {
    // The size must not be 0, which both callers check first. The result rounds down: 45000 of
    // 80000 in tenths is 0 + 450000 / 80000 = 5, and 100 percent appears only once the whole size
    // is done.
    return bytes / size * parts + bytes % size * parts / size;
}

// The bytes, against the size where the size is known (an upload's file).
std::string BytesText(const TransferState& transfer) {
    auto done = static_cast<unsigned long long>(transfer.bytesDone);
    if (transfer.fileSize == 0) return FormatMessage("%llu bytes", done);
    auto percent = static_cast<unsigned long long>(PartsDone(transfer.bytesDone, transfer.fileSize, 100));
    return FormatMessage("%llu of %llu bytes (%llu%%)", done, static_cast<unsigned long long>(transfer.fileSize),
                         percent);
}

}  // namespace

std::string JobText(const TransferJob& job) {
    return (job.direction == Direction::Upload ? "PUT " : "GET ") + job.pcFile;
}

std::optional<std::string> DueProgressLine(const TransferState& transfer, std::time_t now, ProgressLines& lines) {
    // Before the first line lastTime is 0, so the seconds count from the start of the transfer.
    std::time_t since = lines.lastTime != 0 ? lines.lastTime : transfer.startTime;
    // Compares tenths of the whole size, not the bytes since the last line: with 80000 bytes,
    // going from 15000 to 17000 passes from tenth 1 to tenth 2 and makes a line due. An unknown
    // size leaves only the time rule.
    bool tenthMore = transfer.fileSize != 0 &&
                     PartsDone(transfer.bytesDone, transfer.fileSize, kTenths) > PartsDone(lines.lastBytes, transfer.fileSize, kTenths);
    if (!tenthMore && now - since < kProgressLineSeconds) return std::nullopt;
    // The record moves on only when a line is returned, so a caller that gets one has to print it
    // or it is lost.
    lines = ProgressLines{now, transfer.bytesDone};
    uint64_t micros = TransferElapsedMicros(transfer);
    return JobText(transfer.job) + ": " +
           FormatMessage("%s, %s, %llu cps, %u retries", BytesText(transfer).c_str(), ClockText(Seconds(micros)).c_str(),
                         CharactersPerSecond(transfer.bytesDone, micros), static_cast<unsigned>(transfer.retries));
}

std::string TransferSummaryLine(const TransferState& transfer, std::string_view hostLine) {
    uint64_t micros = TransferElapsedMicros(transfer);
    std::string line = JobText(transfer.job) + ": " +
                       FormatMessage("%llu bytes, %s, %llu cps", static_cast<unsigned long long>(transfer.bytesDone),
                                     ClockText(Seconds(micros)).c_str(), CharactersPerSecond(transfer.bytesDone, micros));
    // Retries had no line of their own: the summary keeps their count.
    if (transfer.retries > 0) line += FormatMessage(", %u %s", static_cast<unsigned>(transfer.retries),
                                                    transfer.retries == 1 ? "retry" : "retries");
    if (!hostLine.empty()) line += "; host: " + std::string(hostLine);
    return line;
}

void ReportProgressLine(Console& console, const TransferState& transfer) {
    ReportProgressLine(console, transfer, "", console.progressLines);
}

std::string LineLabel(int line, int lines) { return lines > 1 ? FormatMessage("line %d: ", line) : std::string(); }

void ReportProgressLine(Console& console, const TransferState& transfer, std::string_view label, ProgressLines& lines) {
    // Returns before the record is touched. The time used below is that of the last progress, not
    // a fresh reading of the clock.
    if (console.onTerminal) return;
    if (std::optional<std::string> line = DueProgressLine(transfer, transfer.progressTime, lines))
        ConsolePlainLine(console, std::string(label) + *line);
}

}  // namespace tavro
