// Progress bars and transfer statistics.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "xfer/transfer.h"

namespace tavro {

struct Console;

// A bar of width cells: full blocks (219), one half block (221) for an odd
// half, middle dots (250) for the rest.  MakeBar keeps 16-bit arithmetic
// (exact while 2 x width x value < 65536); MakeLongBar is exact for any size.
std::string MakeBar(uint16_t width, uint16_t value, uint16_t maximum);
std::string MakeLongBar(uint16_t width, uint64_t value, uint64_t maximum);
// "m:ss" under an hour, "h:mm:ss" from an hour on: the progress and summary lines.
std::string ClockText(uint64_t seconds);
// The time box's elapsed and left fields hold this many characters.
constexpr size_t kClockFieldWidth = 7;
// ClockText while it fits the field (under ten hours), then "12h34m", then "1234h".
std::string ClockFieldText(uint64_t seconds);

// Recomputes and draws elapsed time (up to the transfer's progressTime), bytes,
// average CPS, and for an upload the progress bar and the time left.
void RefreshProgress(Console& console, const TransferState& transfer);
// The Time field as the clock has it now, from the start of the data phase; nothing
// before it.
void ShowRunningTime(Console& console, const TransferState& transfer);

}  // namespace tavro
