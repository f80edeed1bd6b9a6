// Progress bars and transfer statistics, redrawn after every frame.
#include "console/progress.h"

#include <algorithm>

#include "console/status_layout.h"
#include "console/status_screen.h"
#include "core/run_state.h"
#include "core/tick_clock.h"
#include "xfer/transfer.h"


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

}  // namespace

std::string MinutesAndSeconds(uint64_t seconds) {
    return FormatMessage("%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                         static_cast<unsigned long long>(seconds % 60));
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

void RefreshProgress(const TransferState& transfer) {
    // At least a second: a refresh always follows the progress that ReportProgress noted.
    uint32_t elapsed = std::max<uint32_t>(TransferElapsedSeconds(transfer), 1);
    uint32_t bytesDone = transfer.bytesDone;
    uint32_t fileSize = transfer.fileSize;

    const StatusLayout& at = kLayout;
    PutField(at.elapsedColumn, at.clockRow, MinutesAndSeconds(elapsed), at.clockWidth, kValueAttr);
    PutField(at.valueColumn, at.averageCpsRow, FormatMessage("%u", bytesDone / elapsed), at.valueWidth, kValueAttr);
    PutField(at.valueColumn, at.bytesRow, FormatMessage("%lu", static_cast<unsigned long>(bytesDone)), at.valueWidth,
             kValueAttr);
    if (fileSize == 0 || bytesDone == 0) return;
    PutField(at.barColumn, at.clockRow, MakeLongBar(static_cast<uint16_t>(at.barWidth), bytesDone, fileSize), 0,
             kProgressBarAttr);
    uint64_t projected = static_cast<uint64_t>(elapsed) * fileSize / bytesDone;
    uint64_t left = projected > elapsed ? projected - elapsed : 0;
    PutField(at.leftColumn, at.clockRow, MinutesAndSeconds(left), at.clockWidth, kValueAttr);
}

// The Time field counts on while a wait hears nothing; the journal's time is still
// the progress's (TransferElapsedSeconds).
void ShowRunningTime(const TransferState& transfer) {
    if (transfer.startTime == 0) return;
    std::time_t now = tickClock.CalendarSeconds();
    auto elapsed = static_cast<uint64_t>(now > transfer.startTime ? now - transfer.startTime : 0);
    PutField(kLayout.elapsedColumn, kLayout.clockRow, MinutesAndSeconds(elapsed), kLayout.clockWidth, kValueAttr);
}
