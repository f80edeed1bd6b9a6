// What the client sends, split into keys, typed characters, flow control and the replies of
// an FTTERM/3101 terminal to the converter's queries.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "sim_options.h"

namespace hostsim {

enum class InputKind : std::uint8_t {
    NeedMore,  // the bytes so far begin a key or a reply: wait for more
    Enter,
    Right,
    Reset,
    Redisplay,
    Cancel,
    Typed,
    Xon,
    Xoff,
    CursorReply,  // ESC Y row+32 column+32
    StatusReply,  // ESC 6 @ @ CR
    Unknown,
};

struct InputItem {
    InputKind kind = InputKind::NeedMore;
    std::size_t length = 0;
    std::string_view bytes;
};

const char* InputKindName(InputKind kind);

// The first item of pending. With expired set (the bytes waited long enough), a beginning of
// a key is taken as what it is instead of waiting.
InputItem MatchInput(std::string_view pending, const KeyBytes& keys, bool expectReplies, bool expired);

}  // namespace hostsim
