// Progress bars and transfer statistics, redrawn after every frame.
#include "console/progress.h"

#include <algorithm>

#include "console/status_layout.h"
#include "console/status_screen.h"
#include "core/run_state.h"
#include "core/tick_clock.h"
#include "xfer/transfer.h"

namespace tavro {


namespace {

constexpr char kFullBlock = static_cast<char>(219);
constexpr char kHalfBlock = static_cast<char>(221);
constexpr char kNotDone = static_cast<char>(250);

constexpr uint8_t kValueAttr = 0x70;
constexpr uint8_t kProgressBarAttr = 0x09;

std::string BarOfHalves(uint16_t width, uint64_t halves) {
    uint64_t full = std::min<uint64_t>(halves / 2, width);
    std::string bar(full, kFullBlock);
    if ((halves & 1) != 0 && full < width) bar += kHalfBlock;
    bar.resize(width, kNotDone);
    return bar;
}

// elapsed x (size - done) / done.  The product passes 64 bits for the sizes the
// program may meet long before the quotient would, so it is formed in floating
// point: an estimate needs no more than its 53 bits.
uint64_t TimeLeft(uint64_t elapsed, uint64_t done, uint64_t size) {
    double left = static_cast<double>(elapsed) * static_cast<double>(size - done) / static_cast<double>(done);
    constexpr double kLongest = 1e18;   // far past what any field shows, and inside uint64_t
    return static_cast<uint64_t>(std::min(left, kLongest));
}

}  // namespace

std::string ClockText(uint64_t seconds) {
    auto minutes = static_cast<unsigned long long>(seconds / 60);
    auto rest = static_cast<unsigned long long>(seconds % 60);
    if (minutes < 60) return FormatMessage("%llu:%02llu", minutes, rest);
    return FormatMessage("%llu:%02llu:%02llu", minutes / 60, minutes % 60, rest);
}

// Past ten hours the seconds give way to the hours, then the minutes too; a time
// beyond a million hours is no estimate worth reading.
std::string ClockFieldText(uint64_t seconds) {
    std::string text = ClockText(seconds);
    if (text.size() <= kClockFieldWidth) return text;
    auto hours = static_cast<unsigned long long>(seconds / 3600);
    text = FormatMessage("%lluh%02llum", hours, static_cast<unsigned long long>(seconds / 60 % 60));
    if (text.size() <= kClockFieldWidth) return text;
    text = FormatMessage("%lluh", hours);
    return text.size() <= kClockFieldWidth ? text : std::string("999999+");
}

std::string MakeBar(uint16_t width, uint16_t value, uint16_t maximum) {
    if (maximum == 0) return BarOfHalves(width, 0);
    uint32_t product = static_cast<uint32_t>(width) * value;
    auto doubled = static_cast<uint16_t>(static_cast<uint16_t>(product) * 2u);
    return BarOfHalves(width, static_cast<uint16_t>(doubled / maximum));
}

// The value is split into whole maxima and a remainder, so that 2 x width x
// value never has to fit in 64 bits.
std::string MakeLongBar(uint16_t width, uint64_t value, uint64_t maximum) {
    if (maximum == 0) return BarOfHalves(width, 0);
    uint64_t cells = 2u * static_cast<uint64_t>(width);
    if (value >= maximum) return BarOfHalves(width, cells);
    return BarOfHalves(width, cells * value / maximum);
}

void RefreshProgress(Console& console, const TransferState& transfer) {
    // At least a second: a refresh always follows the progress that ReportProgress noted.
    uint64_t elapsed = std::max<uint32_t>(TransferElapsedSeconds(transfer), 1);
    uint64_t bytesDone = transfer.bytesDone;
    uint64_t fileSize = transfer.fileSize;

    const StatusLayout& at = kLayout;
    PutField(console, at.elapsedColumn, at.clockRow, ClockFieldText(elapsed), at.clockWidth, kValueAttr);
    PutField(console, at.valueColumn, at.averageCpsRow,
             FormatMessage("%llu", static_cast<unsigned long long>(bytesDone / elapsed)), at.valueWidth, kValueAttr);
    PutField(console, at.valueColumn, at.bytesRow, FormatMessage("%llu", static_cast<unsigned long long>(bytesDone)),
             at.valueWidth, kValueAttr);
    if (fileSize == 0 || bytesDone == 0) return;
    PutField(console, at.barColumn, at.clockRow, MakeLongBar(static_cast<uint16_t>(at.barWidth), bytesDone, fileSize),
             0, kProgressBarAttr);
    uint64_t left = bytesDone < fileSize ? TimeLeft(elapsed, bytesDone, fileSize) : 0;
    PutField(console, at.leftColumn, at.clockRow, ClockFieldText(left), at.clockWidth, kValueAttr);
}

// The Time field counts on while a wait hears nothing; the journal's time is still
// the progress's (TransferElapsedSeconds).
void ShowRunningTime(Console& console, const TransferState& transfer) {
    if (transfer.startTime == 0) return;
    std::time_t now = CalendarSeconds(transfer.clock);
    auto elapsed = static_cast<uint64_t>(now > transfer.startTime ? now - transfer.startTime : 0);
    PutField(console, kLayout.elapsedColumn, kLayout.clockRow, ClockFieldText(elapsed), kLayout.clockWidth, kValueAttr);
}

}  // namespace tavro
