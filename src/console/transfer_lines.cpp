#include "console/transfer_lines.h"

#include "console/progress.h"

namespace {

constexpr uint64_t kTenths = 10;

// "PUT report.txt: ", put together rather than formatted: a path may pass the message area.
std::string JobText(const TransferJob& job) {
    return (job.direction == Direction::Upload ? "PUT " : "GET ") + job.pcFile + ": ";
}

uint32_t CharactersPerSecond(uint32_t bytes, uint64_t seconds) {
    return seconds == 0 ? 0 : static_cast<uint32_t>(bytes / seconds);
}

uint64_t TenthsDone(uint32_t bytes, uint32_t size) { return uint64_t{bytes} * kTenths / size; }

// The bytes, against the size where the size is known (an upload's file).
std::string BytesText(const TransferState& transfer) {
    auto done = static_cast<unsigned long>(transfer.bytesDone);
    if (transfer.fileSize == 0) return FormatMessage("%lu bytes", done);
    auto percent = static_cast<unsigned>(uint64_t{transfer.bytesDone} * 100 / transfer.fileSize);
    return FormatMessage("%lu of %lu bytes (%u%%)", done, static_cast<unsigned long>(transfer.fileSize), percent);
}

}  // namespace

std::optional<std::string> DueProgressLine(const TransferState& transfer, std::time_t now, ProgressLines& lines) {
    std::time_t since = lines.lastTime != 0 ? lines.lastTime : transfer.startTime;
    bool tenthMore = transfer.fileSize != 0 &&
                     TenthsDone(transfer.bytesDone, transfer.fileSize) > TenthsDone(lines.lastBytes, transfer.fileSize);
    if (!tenthMore && now - since < kProgressLineSeconds) return std::nullopt;
    lines = ProgressLines{now, transfer.bytesDone};
    uint64_t elapsed = now > transfer.startTime ? static_cast<uint64_t>(now - transfer.startTime) : 1;
    return JobText(transfer.job) +
           FormatMessage("%s, %s, %lu cps, %u retries", BytesText(transfer).c_str(), MinutesAndSeconds(elapsed).c_str(),
                         static_cast<unsigned long>(CharactersPerSecond(transfer.bytesDone, elapsed)),
                         static_cast<unsigned>(transfer.retries));
}

std::string TransferSummaryLine(const TransferState& transfer, uint32_t elapsedSeconds, std::string_view hostLine) {
    std::string line = JobText(transfer.job) +
                       FormatMessage("%lu bytes, %s, %lu cps", static_cast<unsigned long>(transfer.bytesDone),
                                     MinutesAndSeconds(elapsedSeconds).c_str(),
                                     static_cast<unsigned long>(CharactersPerSecond(transfer.bytesDone, elapsedSeconds)));
    // Retries had no line of their own: the summary keeps their count.
    if (transfer.retries > 0) line += FormatMessage(", %u %s", static_cast<unsigned>(transfer.retries),
                                                    transfer.retries == 1 ? "retry" : "retries");
    if (!hostLine.empty()) line += "; host: " + std::string(hostLine);
    return line;
}

void ReportProgressLine(const TransferState& transfer) {
    if (console.onTerminal) return;
    if (std::optional<std::string> line = DueProgressLine(transfer, transfer.progressTime, console.progressLines))
        ConsolePlainLine(*line);
}
