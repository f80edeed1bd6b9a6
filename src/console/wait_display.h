// A frame wait that goes on for a while, on the status display and without one:
// Time keeps counting, and the message line says what the program waits for.
#pragma once

#include "xfer/transfer.h"

namespace tavro {

struct Console;

// A wait this long says what it waits for.
constexpr unsigned kWaitMessageSeconds = 2;
// Without a display, a wait this long leaves one line on stderr.
constexpr unsigned kWaitLineSeconds = 5;

// "Waiting for the host's answer: 12 s of 20": the quiet seconds of the wait and
// TIMEOUT='s seconds.
std::string FrameWaitText(const TransferState& transfer, unsigned quietSeconds);

// The transfer report's frame-wait hook; quietSeconds 0 ends the wait's display.
void ShowFrameWait(Console& console, const TransferState& transfer, unsigned quietSeconds);

}  // namespace tavro
