/*
 * Checks how the bytes a client has sent are cut into keys, typed characters and terminal replies.
 * MatchInput looks at the front of the pending bytes and gives a kind and the number of bytes to
 * take off; NeedMore with length 0 leaves them there. Whether replies are expected and whether the
 * wait has expired can change the answer for the same bytes.
 */
#include <gtest/gtest.h>

#include "sim_input.h"

namespace hostsim {
namespace {

TEST(SimInput, KeysTypedCharactersAndReplies) {
    struct Case {
        std::string pending;
        bool expectReplies;
        bool expired;
        InputKind kind;
        std::size_t length;
    };
    // ESC alone may be the start of a longer key, so it waits until expired is set and is then
    // taken as one Unknown byte. Literals are split after \x1b where a hex digit follows, since
    // the escape would swallow it.
    const Case cases[] = {
        {"\rABC", false, false, InputKind::Enter, 1},
        {"\x1b[C", false, false, InputKind::Right, 3},
        {"\x1br", false, false, InputKind::Redisplay, 2},
        {"\x1b" "2", false, false, InputKind::Cancel, 2},
        {"\x12", false, false, InputKind::Reset, 1},
        {"\x13", false, false, InputKind::Xoff, 1},
        {"\x11", false, false, InputKind::Xon, 1},
        {"a\r", false, false, InputKind::Typed, 1},
        {"\x1b", false, false, InputKind::NeedMore, 0},    // RETRANS comes a byte at a time
        {"\x1b[", false, false, InputKind::NeedMore, 0},
        {"\x1b", false, true, InputKind::Unknown, 1},      // waited long enough
        {"\x1bq", false, false, InputKind::Unknown, 1},
        {"\x05", false, false, InputKind::Unknown, 1},
        {"\x1bY#*", true, false, InputKind::CursorReply, 4},
        {"\x1bY#", true, false, InputKind::NeedMore, 0},
        {"\x1b" "6@@\r\r", true, false, InputKind::StatusReply, 5},  // its CR is no ENTER
        {"\x1bY#*", false, false, InputKind::Unknown, 1},  // no query outstanding
    };
    const KeyBytes keys;
    for (const Case& c : cases) {
        const InputItem item = MatchInput(c.pending, keys, c.expectReplies, c.expired);
        EXPECT_EQ(item.kind, c.kind) << testing::PrintToString(c.pending);
        EXPECT_EQ(item.length, c.length) << testing::PrintToString(c.pending);
    }
}

TEST(SimInput, ConfiguredKeysReplaceTheDefaults) {
    KeyBytes keys;
    keys.enter = "\n";
    keys.redisplay = "\x1b[20~";
    EXPECT_EQ(MatchInput("\n", keys, false, false).kind, InputKind::Enter);
    // A configured key takes the default's place, so CR has no meaning left.
    EXPECT_EQ(MatchInput("\r", keys, false, false).kind, InputKind::Unknown);
    EXPECT_EQ(MatchInput("\x1b[20", keys, false, false).kind, InputKind::NeedMore);
    EXPECT_EQ(MatchInput("\x1b[20~", keys, false, false).kind, InputKind::Redisplay);
}

}  // namespace
}  // namespace hostsim
