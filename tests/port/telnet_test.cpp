// The telnet filter of a circuit, fed as a peer would send it, split anywhere.
#include <gtest/gtest.h>

#include "port/telnet.h"

using namespace tavro;

namespace {

// What one run of the filter leaves: the bytes meant for the program, and the answers to be sent
// back to the peer.
struct Received {
    std::string data;
    std::string replies;
};

// Feeds `wire` in pieces of `piece` bytes, as separate reads would deliver it.
Received Receive(const std::string& wire, size_t piece) {
    // One state serves all the pieces. It carries a half-read command over to the next call; a
    // fresh state per piece would take the rest of that command for data.
    TelnetState state;
    Received out;
    for (size_t at = 0; at < wire.size(); at += piece) {
        std::string part = wire.substr(at, piece);
        // As much room as the input is enough, because the filter only takes bytes out.
        std::string data(part.size(), '\0');
        // The return value counts the data bytes stored, while replies gather in the same string
        // from call to call.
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

// Some literals are broken before a letter such as "b": it is a hex digit, and would otherwise be
// read as part of the escape in front of it. The NUL case gives its length, since a string built
// from a bare pointer ends at the first zero.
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
    // Piece sizes run from single bytes, which cut every command apart, up to the whole wire in
    // one read. The result must be the same for each.
    for (const Case& c : kCases)
        for (size_t piece = 1; piece <= c.wire.size(); ++piece) {
            Received got = Receive(c.wire, piece);
            EXPECT_EQ(got.data, c.data) << c.name << ", pieces of " << piece;
            EXPECT_EQ(got.replies, c.replies) << c.name << ", pieces of " << piece;
        }
}

// The four bytes 00 FF FE FF become six: each FF is sent twice, while 00 and FE, though close to
// command values, stay single.
TEST(Telnet, EncodeDoublesOnly0xFF) {
    std::string data("\x00\xff\xfe\xff", 4);
    EXPECT_EQ(TelnetEncode(reinterpret_cast<const uint8_t*>(data.data()), data.size()),
              std::string("\x00\xff\xff\xfe\xff\xff", 6));
}

}  // namespace

namespace {

// COM-PORT: offered by the circuit, agreed by a DO, refused by a DONT; the
// server's answers are kept by command, wherever the reads split them.
TEST(Telnet, ComPortIsOfferedAgreedOrRefusedAndItsAnswersKept) {
    struct StageCase {
        const char* name;
        std::string wire;
        ComPortStage stage;
        std::string replies;
    };
    const StageCase cases[] = {
        {"DO agrees to the offer, no answer needed", "\xff\xfd\x2c", ComPortStage::Agreed, ""},
        {"DONT refuses the offer", "\xff\xfe\x2c", ComPortStage::Refused, ""},
        {"a DONT after agreement is confirmed", "\xff\xfd\x2c\xff\xfe\x2c", ComPortStage::Refused, "\xff\xfc\x2c"},
        {"a second DO is no new request", "\xff\xfd\x2c\xff\xfd\x2c", ComPortStage::Agreed, ""},
        {"WILL COM-PORT from the server is refused", "\xff\xfb\x2c", ComPortStage::Offered, "\xff\xfe\x2c"},
    };
    for (const StageCase& c : cases)
        for (size_t piece = 1; piece <= c.wire.size(); ++piece) {
            TelnetState state;
            // The offer comes before any input, because it puts the state in Offered. A DO that
            // follows then counts as the answer to it and needs no reply.
            std::string offer = OfferComPort(state);
            EXPECT_EQ(offer, "\xff\xfb\x2c");
            std::string replies;
            for (size_t at = 0; at < c.wire.size(); at += piece) {
                std::string part = c.wire.substr(at, piece);
                // Input and output are the same buffer here, which works because the filter never
                // writes further than it has read. The data count is ignored: these wires hold
                // nothing but commands.
                TelnetReceive(state, reinterpret_cast<const uint8_t*>(part.data()), part.size(),
                              reinterpret_cast<uint8_t*>(part.data()), replies);
            }
            // The WILL case stays at Offered, since the server's own offer is refused without
            // settling the one made by the circuit.
            EXPECT_EQ(state.comPort, c.stage) << c.name << ", pieces of " << piece;
            EXPECT_EQ(replies, c.replies) << c.name << ", pieces of " << piece;
        }
    // Without OfferComPort the same DO is a request like any other, and gets a WONT.
    TelnetState unasked;
    std::string replies;
    std::string wire = "\xff\xfd\x2c";
    TelnetReceive(unasked, reinterpret_cast<const uint8_t*>(wire.data()), wire.size(),
                  reinterpret_cast<uint8_t*>(wire.data()), replies);
    EXPECT_EQ(replies, "\xff\xfc\x2c") << "a circuit that did not offer refuses";
}

TEST(Telnet, ComPortAnswersAreReadBackAndRequestsEncoded) {
    // The baud rate answer (101) with a doubled 0xFF in its value, a modem-state
    // notice (107) that is no answer to a request, a parity answer (103), data around.
    std::string wire("a\xff\xfa\x2c\x65\x00\x01\xff\xff\x00\xff\xf0" "b\xff\xfa\x2c\x6b\x30\xff\xf0"
                     "\xff\xfa\x2c\x67\x03\xff\xf0" "c", 28);
    // Single-byte pieces also split the doubled FF inside the value and the FF F0 that closes each
    // answer.
    for (size_t piece = 1; piece <= wire.size(); ++piece) {
        TelnetState state;
        Received got;
        for (size_t at = 0; at < wire.size(); at += piece) {
            std::string part = wire.substr(at, piece);
            std::string data(part.size(), '\0');
            size_t n = TelnetReceive(state, reinterpret_cast<const uint8_t*>(part.data()), part.size(),
                                     reinterpret_cast<uint8_t*>(data.data()), got.replies);
            got.data += data.substr(0, n);
        }
        EXPECT_EQ(got.data, "abc") << "pieces of " << piece;
        // The server answers with the request's command plus 100, but answers are filed under the
        // request's own number: 101 on the wire is read back as SetBaudRate, 1.
        const ComPortAnswer& baud = state.answers[static_cast<size_t>(ComPortCommand::SetBaudRate)];
        EXPECT_TRUE(baud.seen);
        // The value arrives as 00 01 FF FF 00. With the doubled FF made single it is 00 01 FF 00,
        // highest byte first.
        EXPECT_EQ(baud.value, 0x0001FF00u) << "pieces of " << piece;
        EXPECT_EQ(state.answers[static_cast<size_t>(ComPortCommand::SetParity)].value, 3u);
        // Neither the other answers nor the notice may mark a command that the server did not
        // answer.
        EXPECT_FALSE(state.answers[static_cast<size_t>(ComPortCommand::SetDataSize)].seen);
    }
    // The last argument is the value's width in bytes: 9600 is 0x2580, padded in front to 00 00 25
    // 80. In the next request the FF of 0xFF00 is doubled, so the message grows from 10 bytes to
    // 11.
    EXPECT_EQ(ComPortRequest(ComPortCommand::SetBaudRate, 9600, 4), std::string("\xff\xfa\x2c\x01\x00\x00\x25\x80\xff\xf0", 10));
    EXPECT_EQ(ComPortRequest(ComPortCommand::SetBaudRate, 0xFF00, 4),
              std::string("\xff\xfa\x2c\x01\x00\x00\xff\xff\x00\xff\xf0", 11));
    EXPECT_EQ(ComPortRequest(ComPortCommand::SetControl, 15, 1), std::string("\xff\xfa\x2c\x05\x0f\xff\xf0", 7));
}

}  // namespace
