#include "console/transfer_lines.h"

#include "console/progress.h"

namespace {

constexpr uint64_t kTenths = 10;

// "PUT report.txt: ", put together rather than formatted: a path may pass the message area.
std::string JobText(const TransferJob& job) {
    return (job.direction == Direction::Upload ? "PUT " : "GET ") + job.pcFile + ": ";
}

unsigned long long CharactersPerSecond(uint64_t bytes, uint64_t seconds) { return seconds == 0 ? 0 : bytes / seconds; }

// Parts of the size done, in `parts`: the quotient first, so that no product passes 64 bits.
uint64_t PartsDone(uint64_t bytes, uint64_t size, uint64_t parts) {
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

std::optional<std::string> DueProgressLine(const TransferState& transfer, std::time_t now, ProgressLines& lines) {
    std::time_t since = lines.lastTime != 0 ? lines.lastTime : transfer.startTime;
    bool tenthMore = transfer.fileSize != 0 &&
                     PartsDone(transfer.bytesDone, transfer.fileSize, kTenths) > PartsDone(lines.lastBytes, transfer.fileSize, kTenths);
    if (!tenthMore && now - since < kProgressLineSeconds) return std::nullopt;
    lines = ProgressLines{now, transfer.bytesDone};
    uint64_t elapsed = now > transfer.startTime ? static_cast<uint64_t>(now - transfer.startTime) : 1;
    return JobText(transfer.job) +
           FormatMessage("%s, %s, %llu cps, %u retries", BytesText(transfer).c_str(), ClockText(elapsed).c_str(),
                         CharactersPerSecond(transfer.bytesDone, elapsed),
                         static_cast<unsigned>(transfer.retries));
}

std::string TransferSummaryLine(const TransferState& transfer, uint32_t elapsedSeconds, std::string_view hostLine) {
    return JobText(transfer.job) +
           FormatMessage("%llu bytes, %s, %llu cps; host: ", static_cast<unsigned long long>(transfer.bytesDone),
                         ClockText(elapsedSeconds).c_str(), CharactersPerSecond(transfer.bytesDone, elapsedSeconds)) +
           std::string(hostLine);
}

void ReportProgressLine(const TransferState& transfer) {
    if (console.onTerminal) return;
    if (std::optional<std::string> line = DueProgressLine(transfer, transfer.progressTime, console.progressLines))
        ConsolePlainLine(*line);
}
