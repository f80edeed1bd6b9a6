// The ring of the last bytes consumed: what a hint or a second reading gets back.
#include <gtest/gtest.h>

#include <string>

#include "port/receive_buffer.h"

using namespace tavro;

namespace {

std::string Text(const std::vector<uint8_t>& bytes) { return {bytes.begin(), bytes.end()}; }

TEST(ReceivedHistory, KeepsTheLastBytesInOrderAcrossTheRingsEnd) {
    ReceivedHistory history{};
    std::string stream;
    // Chunks grow from 1 byte and change letter each time. The loop ends at least 1500 bytes past
    // the room, so the oldest bytes have been overwritten.
    for (int i = 0; stream.size() < kHistoryRoom + 1500; ++i) {
        std::string chunk(static_cast<size_t>(1 + i % 997), static_cast<char>('a' + i % 26));
        Remember(history, reinterpret_cast<const uint8_t*>(chunk.data()), static_cast<uint16_t>(chunk.size()));
        stream += chunk;
    }
    // The total counts the bytes ever remembered, not those still kept, so it serves as a position
    // in the stream for RememberedSince.
    EXPECT_EQ(history.total, stream.size());
    EXPECT_EQ(Text(RememberedBytes(history)), stream.substr(stream.size() - kHistoryRoom));
    EXPECT_EQ(Text(RememberedSince(history, stream.size() - 100)), stream.substr(stream.size() - 100));
    // One byte too old gives nothing rather than a part with a gap before it.
    EXPECT_TRUE(RememberedSince(history, stream.size() - kHistoryRoom - 1).empty()) << "no longer all there";
    EXPECT_TRUE(RememberedSince(history, stream.size()).empty());
}

TEST(ReceivedHistory, AShortStreamIsAllThere) {
    ReceivedHistory history{};
    Remember(history, reinterpret_cast<const uint8_t*>("abc"), 3);
    EXPECT_EQ(Text(RememberedBytes(history)), "abc");
    // Position 1 skips the "a" and returns the two bytes after it.
    EXPECT_EQ(Text(RememberedSince(history, 1)), "bc");
}

}  // namespace
