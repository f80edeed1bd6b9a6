// The bytes the port has received and the terminal has not yet consumed, and
// the ring of the last few kilobytes it consumed.
//
// Owned by the terminal that reads them; the buffer is filled only by the port
// driver's WaitForBytes and emptied only by the receive pump's ConsumeReceived,
// which remembers what it removes.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace tavro {

constexpr uint16_t kReceiveRoom = 1000;
constexpr uint32_t kHistoryRoom = 8192;

struct ReceiveBuffer {
    uint8_t bytes[kReceiveRoom + 1];   // one more for the NUL after the last held byte
    uint16_t held;
    uint16_t examined;
};

// The last kHistoryRoom bytes consumed: enough for a whole host screen in any
// terminal type's sequences, for a second reading of it when the terminal type
// is learned or in doubt.
struct ReceivedHistory {
    uint8_t bytes[kHistoryRoom];
    uint64_t total;   // bytes consumed in the run; byte n of the stream sits at n % kHistoryRoom
};

inline void Remember(ReceivedHistory& history, const uint8_t* bytes, uint16_t count) {
    uint32_t at = static_cast<uint32_t>(history.total % kHistoryRoom);
    uint32_t first = std::min<uint32_t>(count, kHistoryRoom - at);
    std::memcpy(history.bytes + at, bytes, first);
    std::memcpy(history.bytes, bytes + first, count - first);
    history.total += count;
}

// The stream from byte `from` up to the last consumed, or nothing when the ring
// no longer holds all of it.
inline std::vector<uint8_t> RememberedSince(const ReceivedHistory& history, uint64_t from) {
    if (from > history.total || history.total - from > kHistoryRoom) return {};
    std::vector<uint8_t> bytes;
    bytes.reserve(history.total - from);
    for (uint64_t n = from; n < history.total; ++n) bytes.push_back(history.bytes[n % kHistoryRoom]);
    return bytes;
}

// The last bytes consumed, as many as the ring holds.
inline std::vector<uint8_t> RememberedBytes(const ReceivedHistory& history) {
    return RememberedSince(history, history.total - std::min<uint64_t>(history.total, kHistoryRoom));
}

}  // namespace tavro
