#include "console/transfer_lines.h"

#include "console/progress.h"

namespace {

constexpr uint64_t kTenths = 10;

// "PUT report.txt: ", put together rather than formatted: a path may pass the message area.
std::string JobText(const TransferJob& job) {
    return (job.direction == Direction::Upload ? "PUT " : "GET ") + job.pcFile + ": ";
}

constexpr uint64_t kMicrosPerSecond = 1'000'000;

// Whole seconds and characters a second of the real time a transfer took.
uint64_t Seconds(uint64_t micros) { return micros / kMicrosPerSecond; }

uint64_t CharactersPerSecond(uint32_t bytes, uint64_t micros) {
    return micros == 0 ? 0 : uint64_t{bytes} * kMicrosPerSecond / micros;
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
    uint64_t micros = TransferElapsedMicros(transfer);
    return JobText(transfer.job) +
           FormatMessage("%s, %s, %llu cps, %u retries", BytesText(transfer).c_str(),
                         MinutesAndSeconds(Seconds(micros)).c_str(),
                         static_cast<unsigned long long>(CharactersPerSecond(transfer.bytesDone, micros)),
                         static_cast<unsigned>(transfer.retries));
}

std::string TransferSummaryLine(const TransferState& transfer, std::string_view hostLine) {
    uint64_t micros = TransferElapsedMicros(transfer);
    std::string line = JobText(transfer.job) +
                       FormatMessage("%lu bytes, %s, %llu cps", static_cast<unsigned long>(transfer.bytesDone),
                                     MinutesAndSeconds(Seconds(micros)).c_str(),
                                     static_cast<unsigned long long>(CharactersPerSecond(transfer.bytesDone, micros)));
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
