// The rule that sizes upload frames: halve after a rejection, down to 200; double after
// a run of accepted frames, up to BLOCKSIZE=; without ADAPTIVE= always BLOCKSIZE=.
#include <gtest/gtest.h>

#include <vector>

#include "xfer/frame_size.h"

using namespace tavro;

namespace {

// Applies one verdict after another to a frame size and its count of accepted frames, and compares
// both with the expected pair. The sizing function takes the state by value and returns the next
// one, so callers must store the result. The first test checks single steps from a table, the
// second feeds each result back in.
TEST(FrameSize, VerdictsMoveTheSizeBetweenTheSmallestAndBlockSize) {
    // Rows written with this constant follow it when it changes; the row that counts from 3 to 4
    // holds only while it is above 4.
    constexpr uint16_t kRun = kAcceptedBeforeGrowth;
    const struct {
        const char* name;
        FrameSizer before;
        bool accepted;
        bool adaptive;
        uint16_t blockSize;
        FrameSizer after;
    } cases[] = {
        {"off: a rejection keeps the size", {1914, 0}, false, false, 1914, {1914, 0}},
        {"off: BLOCKSIZE= whatever came before", {957, 3}, true, false, 600, {600, 0}},
        {"a rejection halves", {1914, 0}, false, true, 1914, {957, 0}},
        {"and halves again", {957, 0}, false, true, 1914, {478, 0}},
        {"not below the smallest", {399, 0}, false, true, 1914, {200, 0}},
        {"the smallest stays", {200, 0}, false, true, 1914, {200, 0}},
        {"a rejection ends the run", {400, kRun - 1}, false, true, 1914, {200, 0}},
        {"an accepted frame counts", {200, 3}, true, true, 1914, {200, 4}},
        {"still one short of growing", {200, kRun - 2}, true, true, 1914, {200, kRun - 1}},
        {"the run doubles the size", {200, kRun - 1}, true, true, 1914, {400, 0}},
        {"up to BLOCKSIZE=", {1000, kRun - 1}, true, true, 1914, {1914, 0}},
        {"up to a smaller BLOCKSIZE=", {478, kRun - 1}, true, true, 800, {800, 0}},
        {"no run is counted at BLOCKSIZE=", {1914, 0}, true, true, 1914, {1914, 0}},
    };
    for (const auto& c : cases) {
        FrameSizer after = FrameSizeAfter(c.before, c.accepted, c.adaptive, c.blockSize);
        EXPECT_EQ(after.size, c.after.size) << c.name;
        EXPECT_EQ(after.accepted, c.after.accepted) << c.name;
    }
}

TEST(FrameSize, FromBlockSizeDownToTheSmallestAndBack) {
    FrameSizer sizer = StartFrameSizer(1914);
    std::vector<uint16_t> sizes;
    // Halving drops the remainder, 957 to 478 to 239, and 119 is raised to 200, where it stays.
    for (int i = 0; i < 5; ++i) sizes.push_back((sizer = FrameSizeAfter(sizer, false, true, 1914)).size);
    EXPECT_EQ(sizes, (std::vector<uint16_t>{957, 478, 239, 200, 200}));
    sizes.clear();
    for (int i = 0; i < 4 * kAcceptedBeforeGrowth; ++i) {
        uint16_t size = (sizer = FrameSizeAfter(sizer, true, true, 1914)).size;
        // Keeps one entry per size. Four full runs are just enough: the last frame of the fourth
        // would double 1600 to 3200, which is held to 1914.
        if (sizes.empty() || sizes.back() != size) sizes.push_back(size);
    }
    EXPECT_EQ(sizes, (std::vector<uint16_t>{200, 400, 800, 1600, 1914}));
}

}  // namespace
