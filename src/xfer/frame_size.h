// The size of each upload frame.  Every frame carries its own length, so the loop may
// choose it frame by frame: with ADAPTIVE=Y a rejected frame halves the size, down to
// the smallest BLOCKSIZE=, and a run of accepted frames doubles it again, up to
// BLOCKSIZE=.  Without it every frame has BLOCKSIZE= characters.
#pragma once
#include <cstdint>

#include "core/settings.h"

namespace tavro {

constexpr uint16_t kSmallestFrame = kBlockSizeRange.low;
// Accepted frames in a row at one size before it grows.  Measured on a line that spoils
// one character in 10000 to one in 100 (bench/frame_sizes.py): fewer lets the size climb
// back into frames that a noisy line spoils; more keeps a line that has calmed down
// on small frames for longer.
constexpr uint16_t kAcceptedBeforeGrowth = 16;

struct FrameSizer {
    uint16_t size;       // characters of the next frame, header included
    uint16_t accepted;   // frames accepted in a row since the size last changed
};

constexpr FrameSizer StartFrameSizer(uint16_t blockSize) { return {blockSize, 0}; }

// The sizer after the host's verdict on one frame.  blockSize: BLOCKSIZE=, within its range.
FrameSizer FrameSizeAfter(FrameSizer sizer, bool accepted, bool adaptive, uint16_t blockSize);

}  // namespace tavro
