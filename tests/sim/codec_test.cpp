/*
 * Checks the frame and byte coding between host and client against worked values. A frame body is
 * a check field, two length characters and the data; the check field is one checksum character or,
 * on a CRC host, six characters. File bytes travel as printable characters whose meaning depends
 * on the last shift character, so the decoder keeps a shift set from call to call.
 */
#include <gtest/gtest.h>

#include "sim_codec.h"

namespace hostsim {
namespace {

TEST(SimCodec, LengthField) {
    struct Case {
        unsigned value;
        const char* text;
    };
    // Each character holds six bits, high part first: 1914 is 29 * 64 + 58, sent as ',' and '0'.
    for (const Case& c : {Case{3, "ad"}, Case{6, "ag"}, Case{1914, ",0"}, Case{4095, "55"}, Case{0, "aa"}}) {
        EXPECT_EQ(EncodeLength(c.value), c.text) << c.value;
        EXPECT_EQ(DecodeLength(c.text[0], c.text[1]), c.value) << c.text;
    }
    EXPECT_EQ(DecodeLength('*', '*'), 0u);
}

TEST(SimCodec, CheckValuesOfTheWorkedExamples) {
    struct Case {
        const char* data;
        std::uint8_t checksum;
        char checksumChar;
        std::uint32_t crc;
        const char* crcField;
    };
    const Case cases[] = {
        {"abc", 0x80, 'a', 0x1CDB12A7, "YStNwp"},
        {"=Hello", 0xA5, 'F', 0xD79D55B8, "kgkKr5"},
        {"******", 0x00, 'a', 0x1FA541AA, "YfK4v+"},
        {"*z", 0xF5, 'V', 0x4D2A57D8, "MNwIj5"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FrameChecksum(c.data), c.checksum) << c.data;
        // The low six bits of the checksum choose the character, so 0x80 and 0x00 both give 'a'.
        EXPECT_EQ(AlphabetChar(FrameChecksum(c.data)), c.checksumChar) << c.data;
        EXPECT_EQ(FrameCrc(c.data), c.crc) << c.data;
        EXPECT_EQ(EncodeCrc(FrameCrc(c.data)), c.crcField) << c.data;
    }
}

TEST(SimCodec, EndOfFileAndSensingFrames) {
    EXPECT_EQ(BuildFrameBody("*z", false), "Vac*z");
    EXPECT_EQ(BuildFrameBody("*z", true), "MNwIj5ac*z");
    EXPECT_EQ(BuildFrameBody("******", false), "aag******");

    std::string_view data;
    EXPECT_TRUE(CheckFrameBody("aag******", false, data));
    EXPECT_EQ(data, "******");
    // Read with an eight-character header, the same text has "**" as its length field, which
    // decodes to 0 while one character of data is left over.
    EXPECT_FALSE(CheckFrameBody("aag******", true, data)) << "a CRC host rejects the sensing frame";
    EXPECT_TRUE(CheckFrameBody("MNwIj5ac*z", true, data));
    EXPECT_TRUE(IsEndOfFileData(data));
    EXPECT_FALSE(CheckFrameBody("Wac*z", false, data)) << "wrong checksum";
    EXPECT_FALSE(CheckFrameBody("Vad*z", false, data)) << "length field longer than the text";
    EXPECT_FALSE(CheckFrameBody("Vac*z ", false, data)) << "text longer than the length field";
}

TEST(SimCodec, EveryByteRoundTripsThroughItsShiftSet) {
    int perSet[kShiftSetCount] = {};
    for (int v = 0; v < 256; ++v) {
        const auto value = static_cast<std::uint8_t>(v);
        const ByteCode code = EncodeByte(value);
        ++perSet[static_cast<int>(code.set)];
        // A code that looked like a shift would change the decoder's set instead of giving a byte.
        EXPECT_FALSE(IsShiftChar(code.ch)) << v;
        EXPECT_GE(code.ch, ' ') << v;
        EXPECT_LT(code.ch, 0x7F) << v;
        DataDecoder decoder;
        std::uint8_t out = 0;
        EXPECT_EQ(DecodeChar(decoder, ShiftCharOf(code.set), out), DecodeStep::Shift);
        EXPECT_EQ(DecodeChar(decoder, code.ch, out), DecodeStep::Byte) << v;
        EXPECT_EQ(out, value) << v;
        // Some bytes have a second form in set ; which the decoder takes but EncodeByte does not
        // produce; 0 means there is none.
        if (const char alternative = DecodeOnlyChar(value)) {
            DataDecoder semicolon{ShiftSet::Semicolon};
            EXPECT_EQ(DecodeChar(semicolon, alternative, out), DecodeStep::Byte);
            EXPECT_EQ(out, value) << "decode-only form of " << v;
        }
    }
    EXPECT_EQ(perSet[0], 65);
    EXPECT_EQ(perSet[1], 77);
    EXPECT_EQ(perSet[2], 46);
    EXPECT_EQ(perSet[3], 68);
}

TEST(SimCodec, FileDataExamples) {
    DataDecoder decoder;
    std::uint8_t out = 0;
    EXPECT_EQ(EncodeByte(0x0D).ch, 'N');
    EXPECT_EQ(EncodeByte(0x0A).set, ShiftSet::Star);
    EXPECT_EQ(EncodeByte(0x4B).ch, 'K') << "decode-only bytes are encoded in set =";
    DecodeChar(decoder, ';', out);
    EXPECT_EQ(DecodeChar(decoder, '%', out), DecodeStep::Byte);
    EXPECT_EQ(out, 0x6C);
    DecodeChar(decoder, '=', out);
    DecodeChar(decoder, '%', out);
    EXPECT_EQ(out, 0x25);
    DecodeChar(decoder, '*', out);
    // Since z has no meaning in set *, the data "*z" can mark the end of the file without being
    // mistaken for file bytes.
    EXPECT_EQ(DecodeChar(decoder, 'z', out), DecodeStep::NotInSet);
    EXPECT_EQ(out, 0);
}

}  // namespace
}  // namespace hostsim
