// The lines a transfer leaves for a reader who has no status display to look at:
// progress while it runs, so that a nightly job can be followed with tail -f,
// and a summary when it ends.
#pragma once
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

#include "console/console.h"
#include "xfer/transfer.h"

namespace tavro {

// "PUT report.txt": a job as the lines a reader sees name it, put together rather
// than formatted, since a path may pass the message area.
std::string JobText(const TransferJob& job);

// A progress line is due when a tenth more of a known size has gone since the
// last one, or when this many seconds have passed since it.
constexpr std::time_t kProgressLineSeconds = 30;

// "PUT report.txt: 40000 of 80000 bytes (50%), 0:04, 10000 cps, 0 retries", when one is due at
// `now` (calendar seconds); the time and rate are those of the real time up to the last progress.
std::optional<std::string> DueProgressLine(const TransferState& transfer, std::time_t now, ProgressLines& lines);

// "PUT report.txt: 80000 bytes, 0:08, 10000 cps, 3 retries; host: <its message>",
// without the retries when there were none and the host's part when its message is empty.
// Its time and rate are those of the real time the data phase took.
std::string TransferSummaryLine(const TransferState& transfer, std::string_view hostLine);

// The transfer report's progress hook: without the status display, the progress
// line that is due goes to stderr.
void ReportProgressLine(Console& console, const TransferState& transfer);

// A run over several lines names the line at the head of each line it leaves for a
// reader (progress, summary, message): "line 2: ".  With one line, nothing.
std::string LineLabel(int line, int lines);
// The same hook for one of several lines: its own record of the last progress
// line, and the line's label before the text.
void ReportProgressLine(Console& console, const TransferState& transfer, std::string_view label, ProgressLines& lines);

}  // namespace tavro
