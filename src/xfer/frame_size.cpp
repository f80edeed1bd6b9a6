/*
 * Computes the next sizer from the last verdict alone; the caller must keep the returned copy,
 * which carries the count.
 */
#include "xfer/frame_size.h"

#include <algorithm>

namespace tavro {

FrameSizer FrameSizeAfter(FrameSizer sizer, bool accepted, bool adaptive, uint16_t blockSize) {
    if (!adaptive) return StartFrameSizer(blockSize);
    if (!accepted) return {std::max<uint16_t>(kSmallestFrame, sizer.size / 2), 0};
    if (sizer.size >= blockSize) return {blockSize, 0};
    if (++sizer.accepted < kAcceptedBeforeGrowth) return sizer;
    // The sixteenth acceptance doubles the size, capped: under blockSize 1000, 600 becomes 1000.
    return {static_cast<uint16_t>(std::min(blockSize, static_cast<uint16_t>(sizer.size * 2))), 0};
}

}  // namespace tavro
