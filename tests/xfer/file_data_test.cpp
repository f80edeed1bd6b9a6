// The file data code: every byte value, the worked examples, DELETE= and the
// decoder's fresh start for every transfer.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>

#include <cstring>

#include "core/run_state.h"
#include "core/settings.h"
#include "support/fatal_message.h"
#include "support/test_run.h"
#include "xfer/file_data.h"
#include "xfer/frame_codec.h"
#include "xfer/transfer.h"

using namespace tavro;

namespace {

// Turns file bytes into the printable characters of frames and back, and checks both directions
// against worked values, random data and failing streams. Bytes go through a temporary stream into
// the encoder, and its characters go through the decoder into a second stream that is read back
// whole. The encoder opens each frame with a shift character of its own, while the decoder carries
// state from call to call: the shift set in force and, with DELETE=, its place in the record.
// Tests that need a clean start therefore use a new decoder, and the last three work on a whole
// transfer.
std::FILE* StreamOf(const std::string& bytes) {
    std::FILE* stream = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

// Flushes and rewinds first, since a stream just written must be repositioned before it is read.
// The character is kept in an int so that a stored 0xFF is not taken for EOF. The stream is left
// at its end.
std::string Contents(std::FILE* stream) {
    std::fflush(stream);
    std::rewind(stream);
    std::string all;
    for (int c; (c = std::fgetc(stream)) != EOF;) all += static_cast<char>(c);
    return all;
}

struct EncodedFrame {
    std::string chars;
    uint16_t consumed;
};

// The third argument of the encoder works both ways: it goes in as the capacity and comes back as
// the number of characters written. The buffer has to hold one character more than the capacity,
// because the encoder may run over by one.
EncodedFrame Encode(std::FILE* stream, uint16_t capacity) {
    uint8_t out[2100];
    uint16_t written = capacity;
    uint16_t consumed = EncodeFileData(stream, out, written);
    return {std::string(reinterpret_cast<char*>(out), written), consumed};
}

// Each call decodes into a new stream, so the result holds this call's bytes alone, while the
// decoder keeps its state for the next one. The returned count must match what reached the stream,
// so bytes dropped under DELETE= are not counted.
std::string Decode(FileDecoder& decoder, const std::string& chars) {
    std::FILE* stream = std::tmpfile();
    uint16_t written = DecodeFileData(decoder, stream, reinterpret_cast<const uint8_t*>(chars.data()),
                                      static_cast<uint16_t>(chars.size()));
    std::string bytes = Contents(stream);
    EXPECT_EQ(written, bytes.size());
    std::fclose(stream);
    return bytes;
}

bool Decodable(const FileDecoder& decoder, const std::string& chars) {
    return FileDataDecodable(decoder, reinterpret_cast<const uint8_t*>(chars.data()),
                             static_cast<uint16_t>(chars.size()));
}

// The decoder of one transfer, as a transfer starts it.
class FileDataTest : public testing::Test {
protected:
    // The leading :: is needed: a plain call here would find this one-argument member and hide the
    // function of the same name outside the class.
    std::string Decode(const std::string& chars) { return ::Decode(decoder, chars); }
    bool Decodable(const std::string& chars) const { return ::Decodable(decoder, chars); }

    // GoogleTest builds a new fixture for every test, so no set or column leaks from one test into
    // another.
    FileDecoder decoder;
};

// A lone byte costs two characters, the shift and the character within the set, and the second
// must be printable ASCII and no shift itself, or the decoder would read it as a change of set.
TEST_F(FileDataTest, EveryByteValueRoundTripsAlone) {
    for (int value = 0; value < 256; ++value) {
        std::FILE* stream = StreamOf(std::string(1, static_cast<char>(value)));
        EncodedFrame frame = Encode(stream, 100);
        std::fclose(stream);
        ASSERT_EQ(frame.consumed, 1u) << value;
        // Stops the test on a wrong size, because the checks below index both characters.
        ASSERT_EQ(frame.chars.size(), 2u) << value;
        EXPECT_TRUE(IsShiftChar(static_cast<uint8_t>(frame.chars[0])));
        EXPECT_FALSE(IsShiftChar(static_cast<uint8_t>(frame.chars[1])));
        EXPECT_GE(frame.chars[1], 0x20);
        EXPECT_LT(frame.chars[1], 0x7F);
        FileDecoder fresh;
        EXPECT_EQ(::Decode(fresh, frame.chars), std::string(1, static_cast<char>(value))) << value;
    }
}

// The four counts add up to 256 (65 + 77 + 46 + 68), so the encoder has one set for each byte
// value.
TEST_F(FileDataTest, SetsHoldTheirCountsOfByteValues) {
    int perSet[kShiftSetCount] = {};
    for (int value = 0; value < 256; ++value) ++perSet[EncodingOf(static_cast<uint8_t>(value)).set];
    EXPECT_EQ(perSet[kSetSemicolon], 65);
    EXPECT_EQ(perSet[kSetEquals], 77);
    EXPECT_EQ(perSet[kSetStar], 46);
    EXPECT_EQ(perSet[kSetQuote], 68);
}

struct EncodeCase {
    std::string bytes;
    std::string chars;
};

// The second case changes set for nearly every byte: 0x00 is "*A", 0x41 is "=A", then 0x0D needs
// "*N" and 0x0A follows in the same set as plain "K". Its length is given explicitly because the
// string starts with a NUL.
TEST_F(FileDataTest, WorkedEncodings) {
    const EncodeCase cases[] = {
        {"Hi", "=Hi"},
        {std::string("\x00\x41\x0D\x0A", 4), "*A=A*NK"},
        {"\xC8\x89", ";Hi"},
        {"\x4B", "=K"},   // a decoding-only value of set ";" goes out in set "="
    };
    for (const EncodeCase& c : cases) {
        std::FILE* stream = StreamOf(c.bytes);
        EncodedFrame frame = Encode(stream, 100);
        std::fclose(stream);
        EXPECT_EQ(frame.chars, c.chars);
        EXPECT_EQ(frame.consumed, c.bytes.size());
    }
}

// Shift characters store nothing themselves, so a run of them decodes to no bytes, and the last
// one decides the set for what follows.
TEST_F(FileDataTest, WorkedDecodings) {
    const EncodeCase cases[] = {
        {"\x6C", ";%"},
        {"\x25", "=%"},
        {"\x81\x82", ";ab"},
        {std::string("\x00", 1), "=\x7E"},   // a character outside the set in force
        {"", "';=*"},
    };
    for (const EncodeCase& c : cases) {
        FileDecoder fresh;
        EXPECT_EQ(::Decode(fresh, c.chars), c.bytes) << c.chars;
    }
}

// A character that the set in force lacks would be stored as 0x00 in place of a byte
// the host never sent: such data are not decodable.
TEST_F(FileDataTest, DataWithACharacterOutsideTheSetInForceAreNotDecodable) {
    const struct {
        std::string chars;
        bool decodable;
    } cases[] = {
        {"=Hello", true},
        {"", true},
        {"';=*", true},
        {";ab*A'a", true},
        {"Hello", true},   // in set "=", in force at the start
        {"=Hel~o", false},
        {"=Hello\x7F", false},
        {"=Hel\nlo", false},
        {"=Hello\x80", false},
        {"*b", false},     // "b" is in sets ";", "=" and "'" but not in "*"
        {"*B", true},
        {"'3", true},
        {"'7", false},
        {";*", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(::Decodable(FileDecoder{}, c.chars), c.decodable) << c.chars;
    }
    // Puts each of 14 characters behind each of the four shifts, 56 strings in all, so none of
    // them may slip in through a single set.
    for (char stray : std::string("~{|}!\"#$@[\\]^`")) {
        for (char shift : std::string(";=*'")) {
            EXPECT_FALSE(Decodable(std::string(1, shift) + "A" + stray)) << shift << stray;
        }
    }
}

TEST_F(FileDataTest, DecodableCharactersAreThoseOfTheFourSets) {
    // 256 byte values encoded once each, and the twelve of set ";" for decoding only.
    int accepted = 0;
    for (char shift : std::string(";=*'")) {
        for (int ch = 0; ch < 256; ++ch) {
            std::string chars = {shift, static_cast<char>(ch)};
            // A shift character is decodable after any other shift, so counting those would add 4
            // times 4 strings that stand for no byte value.
            if (!IsShiftChar(static_cast<uint8_t>(ch)) && Decodable(chars)) ++accepted;
        }
    }
    EXPECT_EQ(accepted, 256 + 12);
}

TEST_F(FileDataTest, DecodabilityStartsInTheSetOfThePreviousFrameAndChangesNothing) {
    EXPECT_TRUE(Decodable("*B"));
    EXPECT_TRUE(Decodable("b"));   // no change of set is kept from a judged frame
    Decode(";a");
    EXPECT_TRUE(Decodable("jk"));
    // The string names two other sets on its way, yet the decoder must still be in set ";"
    // afterwards: judging works on a copy of the set, and only decoding moves it.
    EXPECT_FALSE(Decodable("JKt'q*3"));
    EXPECT_EQ(decoder.inForce, kSetSemicolon);
    EXPECT_EQ(Decode("ab"), "\x81\x82");
}

TEST_F(FileDataTest, DecodingContinuesInTheSetOfThePreviousFrame) {
    EXPECT_EQ(Decode(";ab"), "\x81\x82");
    EXPECT_EQ(Decode("ab"), "\x81\x82");
}

// Room is checked before a byte, not for all of its characters. "*A=A" fills four of five places,
// the fifth is still free, and the next byte needs a shift as well, which makes six.
TEST_F(FileDataTest, CapacityMayBeExceededByOneCharacter) {
    std::FILE* stream = StreamOf(std::string("\x00\x41\x00", 3));
    EncodedFrame frame = Encode(stream, 5);
    EXPECT_EQ(frame.chars, "*A=A*A");
    EXPECT_EQ(frame.consumed, 3u);
    std::fclose(stream);
}

TEST_F(FileDataTest, ReadsThatFindTheEndGiveTheEndOfFileData) {
    // Empty file, a file whose last byte filled the frame, and one that ended short.
    std::FILE* empty = StreamOf("");
    EncodedFrame frame = Encode(empty, 100);
    EXPECT_EQ(frame.chars, "*z");
    EXPECT_EQ(frame.consumed, 0u);
    std::fclose(empty);

    // The four bytes and their shift fill all five places, so the first call stops without having
    // met the end. The next call finds it at once and gives "*z" with nothing consumed, which is
    // how callers tell the end from data.
    std::FILE* exact = StreamOf("ABCD");
    EXPECT_EQ(Encode(exact, 5).chars, "=ABCD");
    frame = Encode(exact, 5);
    EXPECT_EQ(frame.chars, "*z");
    EXPECT_EQ(frame.consumed, 0u);
    std::fclose(exact);

    std::FILE* shortFile = StreamOf("AB");
    EXPECT_EQ(Encode(shortFile, 5).chars, "=AB");
    EXPECT_EQ(Encode(shortFile, 5).chars, "*z");
    std::fclose(shortFile);
}

// The fixed seed makes every run use the same bytes. One decoder serves all frames, as in a
// transfer, and the loop leaves on the frame that consumed nothing, before its "*z" could be
// decoded into the target.
TEST_F(FileDataTest, RandomDataRoundTripsFrameByFrame) {
    std::mt19937 generator(7);
    std::string bytes(20000, '\0');
    for (char& b : bytes) b = static_cast<char>(generator());
    std::FILE* source = StreamOf(bytes);
    std::FILE* target = std::tmpfile();
    for (;;) {
        EncodedFrame frame = Encode(source, 1911);
        ASSERT_LE(frame.chars.size(), 1912u);
        if (frame.consumed == 0) break;
        DecodeFileData(decoder, target, reinterpret_cast<const uint8_t*>(frame.chars.data()),
                       static_cast<uint16_t>(frame.chars.size()));
    }
    EXPECT_EQ(Contents(target), bytes);
    std::fclose(source);
    std::fclose(target);
}

// Each record is 80 characters and CR LF, which are "N" and "K" in set "*". Columns 81 and 82 are
// dropped and the count starts again, so 164 decoded bytes leave 160.
TEST_F(FileDataTest, DeleteDropsTheLineEndsOfFixedRecords) {
    decoder.strip = true;
    decoder.stripColumn = 81;
    std::string chars = "=" + std::string(80, 'x') + "*NK";
    std::string decoded = Decode(chars + "=" + std::string(80, 'x') + "*NK");
    EXPECT_EQ(decoded, std::string(160, 'x'));
}

TEST(FileDataOfTransfers, EveryTransferStartsTheDecoderAfreshWithTheDeleteRule) {
    TestRun run;
    // The rule must be in the settings before the transfers are built, since the decoder is handed
    // to Decode with nothing else to take it from.
    run.settings.crlfStrip = true;
    run.settings.crlfStripColumn = 21;
    TransferState first(run.terminal, run.runState, run.reports, TransferJob{});
    // Leaves this decoder in set "*" with six bytes counted. Were either carried over, the "A"s
    // below would come out as 0x00 or be dropped too early. Those dropped there are plain letters,
    // so DELETE= goes by column and not by value.
    EXPECT_EQ(Decode(first.decoder, "*A" + std::string(5, 'B')), std::string("\x00\x01\x01\x01\x01\x01", 6));
    // In set "=" from the start and with the count at 0: 20 bytes kept, 2 dropped.
    TransferState second(run.terminal, run.runState, run.reports, TransferJob{});
    EXPECT_EQ(Decode(second.decoder, std::string(22, 'A')), std::string(20, 'A'));
}

// The coders stop at a stream error; the frame operations of the transfer end the run.
TEST(FileDataOfTransfers, WriteErrorIsFatal) {
    TestRun run;
    TransferState transfer(run.terminal, run.runState, run.reports, TransferJob{});
    // On Linux this device opens normally and fails every write as if the disk were full.
    std::FILE* full = std::fopen("/dev/full", "wb");
    ASSERT_NE(full, nullptr);
    // Without buffering the failure shows in the very write that caused it; otherwise three
    // characters would sit in the buffer until a flush.
    std::setvbuf(full, nullptr, _IONBF, 0);
    FileDecoder decoder;
    DecodeFileData(decoder, full, reinterpret_cast<const uint8_t*>("=AB"), 3);
    EXPECT_TRUE(std::ferror(full));
    // Clears the mark of the first failure, so the fatal message below has to come from the
    // frame's own write.
    std::clearerr(full);
    const char frame[] = "AbFag=Hello";
    std::memcpy(run.hostScreen.cells, frame, sizeof frame - 1);
    EXPECT_EQ(FatalMessageOf([&] { StoreDownloadFrame(transfer, full, run.hostScreen.cells); }),
              "Error writing to receive-file.");
    std::fclose(full);
}

TEST(FileDataOfTransfers, ReadErrorIsFatal) {
    TestRun run;
    TransferState transfer(run.terminal, run.runState, run.reports, TransferJob{});
    // Opening a directory for reading succeeds on Linux, and the first read from it fails, which
    // gives a read error without any special file.
    std::FILE* directory = std::fopen("/", "rb");
    ASSERT_NE(directory, nullptr);
    uint8_t out[10];
    uint16_t capacity = 5;
    EncodeFileData(directory, out, capacity);
    EXPECT_TRUE(std::ferror(directory));
    std::clearerr(directory);
    // Set again because the encoder has overwritten it with the number of characters written.
    capacity = 200;
    HeldData held;
    EXPECT_EQ(FatalMessageOf([&] { BuildUploadFrame(transfer, held, directory, transfer.frame, capacity); }),
              "Error reading from send-file.");
    std::fclose(directory);
}

}  // namespace
