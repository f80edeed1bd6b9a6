// The telnet filter of a circuit, fed as a peer would send it, split anywhere.
#include <gtest/gtest.h>

#include "port/telnet.h"

namespace {

struct Received {
    std::string data;
    std::string replies;
};

// Feeds `wire` in pieces of `piece` bytes, as separate reads would deliver it.
Received Receive(const std::string& wire, size_t piece) {
    TelnetState state;
    Received out;
    for (size_t at = 0; at < wire.size(); at += piece) {
        std::string part = wire.substr(at, piece);
        std::string data(part.size(), '\0');
        size_t n = TelnetReceive(state, reinterpret_cast<const uint8_t*>(part.data()), part.size(),
                                 reinterpret_cast<uint8_t*>(data.data()), out.replies);
        out.data += data.substr(0, n);
    }
    return out;
}

struct Case {
    const char* name;
    std::string wire, data, replies;
};

const Case kCases[] = {
    {"plain data", "hello\r\n", "hello\r\n", ""},
    {"doubled 0xFF is one data byte", "a\xff\xff" "b", "a\xff" "b", ""},
    {"DO is refused with WONT", "\xff\xfd\x18x", "x", "\xff\xfc\x18"},
    {"WILL is refused with DONT", "\xff\xfb\x01x", "x", "\xff\xfe\x01"},
    {"DONT and WONT need no answer", "\xff\xfe\x01\xff\xfc\x03x", "x", ""},
    {"other commands are dropped", "a\xff\xf1" "b\xff\xf9" "c", "abc", ""},
    {"subnegotiation is dropped whole", "a\xff\xfa\x18\x01xterm\xff\xff\xff\xf0" "b", "ab", ""},
    {"NUL and control bytes pass", std::string("\x00\x1b\x11\x13", 4), std::string("\x00\x1b\x11\x13", 4), ""},
};

TEST(Telnet, ReceiveTakesOutCommandsWhereverTheReadsSplitThem) {
    for (const Case& c : kCases)
        for (size_t piece = 1; piece <= c.wire.size(); ++piece) {
            Received got = Receive(c.wire, piece);
            EXPECT_EQ(got.data, c.data) << c.name << ", pieces of " << piece;
            EXPECT_EQ(got.replies, c.replies) << c.name << ", pieces of " << piece;
        }
}

TEST(Telnet, EncodeDoublesOnly0xFF) {
    std::string data("\x00\xff\xfe\xff", 4);
    EXPECT_EQ(TelnetEncode(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
              std::string("\x00\xff\xff\xfe\xff\xff", 6));
}

}  // namespace
