/*
 * Splits the client's bytes into items, one per call: flow control first, then configured keys,
 * terminal replies and single bytes. MatchInput keeps no state: the caller holds the pending
 * bytes, passes them again with more added after NeedMore, and skips length bytes after any other
 * item. The item's bytes are a view into pending, so they last only as long as that buffer does.
 */
#include "sim_input.h"

namespace hostsim {
namespace {

struct KeyRow {
    InputKind kind;
    // A pointer to member, so one constant table works on whichever KeyBytes the caller passes.
    const std::string KeyBytes::*bytes;
};

constexpr KeyRow kKeyRows[] = {
    {InputKind::Enter, &KeyBytes::enter},         {InputKind::Right, &KeyBytes::right},
    {InputKind::Reset, &KeyBytes::reset},         {InputKind::Redisplay, &KeyBytes::redisplay},
    {InputKind::Cancel, &KeyBytes::cancel},
};

struct ReplyRow {
    InputKind kind;
    char second;
    // Size of the whole reply, ESC included; second is the byte right after ESC.
    std::size_t length;
};

constexpr ReplyRow kReplyRows[] = {
    {InputKind::CursorReply, 'Y', 4},
    {InputKind::StatusReply, '6', 5},
};

bool BeginsWith(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

}  // namespace

const char* InputKindName(InputKind kind) {
    switch (kind) {
        case InputKind::NeedMore: return "NEEDMORE";
        case InputKind::Enter: return "ENTER";
        case InputKind::Right: return "RIGHT";
        case InputKind::Reset: return "RESET";
        case InputKind::Redisplay: return "REDISPLAY";
        case InputKind::Cancel: return "CANCEL";
        case InputKind::Typed: return "TYPED";
        case InputKind::Xon: return "XON";
        case InputKind::Xoff: return "XOFF";
        case InputKind::CursorReply: return "CURSADDR";
        case InputKind::StatusReply: return "STATUS";
        case InputKind::Unknown: return "UNKNOWN";
    }
    return "UNKNOWN";
}

InputItem MatchInput(std::string_view pending, const KeyBytes& keys, bool expectReplies, bool expired) {
    InputItem item;
    if (pending.empty()) return item;
    const auto first = static_cast<unsigned char>(pending[0]);
    // Checked before the keys, so a key starting with 0x11 or 0x13 is never matched.
    if (first == 0x11 || first == 0x13) {
        item.kind = first == 0x11 ? InputKind::Xon : InputKind::Xoff;
        item.length = 1;
        item.bytes = pending.substr(0, 1);
        return item;
    }
    bool couldGrow = false;
    for (const KeyRow& row : kKeyRows) {
        const std::string& key = keys.*row.bytes;
        if (key.empty()) continue;
        // The longest matching key wins, whatever the table order.
        if (BeginsWith(pending, key) && key.size() > item.length) {
            item.kind = row.kind;
            item.length = key.size();
        } else if (pending.size() < key.size() && BeginsWith(key, pending)) {
            couldGrow = true;
        }
    }
    if (expectReplies && first == 0x1B) {
        for (const ReplyRow& row : kReplyRows) {
            if (pending.size() == 1 || (pending[1] == row.second && pending.size() < row.length)) couldGrow = true;
            // A key matched above takes precedence over a reply.
            if (pending.size() >= row.length && pending[1] == row.second && item.length == 0) {
                item.kind = row.kind;
                item.length = row.length;
            }
        }
    }
    // Only a bare beginning waits; a complete key is returned even if a longer one could follow.
    // ESC Y plus one byte waits for the fourth byte; once expired, with no key matching, ESC alone
    // comes out as Unknown.
    if (couldGrow && !expired && item.length == 0) return InputItem{};
    if (item.length == 0) {
        item.kind = first >= 0x20 && first < 0x7F ? InputKind::Typed : InputKind::Unknown;
        item.length = 1;
    }
    item.bytes = pending.substr(0, item.length);
    return item;
}

}  // namespace hostsim
