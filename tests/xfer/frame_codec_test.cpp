// Frame fields and check values, with the worked examples of the frame layout.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "core/settings.h"
#include "support/test_run.h"
#include "term/terminal.h"
#include "xfer/file_data.h"
#include "xfer/frame_codec.h"
#include "xfer/frame_size.h"
#include "xfer/transfer.h"

using namespace tavro;

namespace {

// Builds, cuts, checks and stores frames, and compares their fields with worked examples. An
// upload frame is a check (one checksum character or six for a CRC), two length characters and the
// encoded data; a download frame has a letter and a sequence character before that. Tests
// therefore put "Ab" before a frame and paint it on the host screen to have it judged by the
// receiving side. The checking method, the sequence, the decoder and the frame buffer all live in
// the transfer, so tests choose the method before they build or check anything.
const uint8_t* Bytes(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

std::string CrcField(const std::string& data) {
    uint8_t field[6];
    EncodeCrc(FrameCrc(Bytes(data), data.size()), field);
    return std::string(reinterpret_cast<char*>(field), 6);
}

std::string LengthField(uint16_t value) {
    uint8_t field[2];
    EncodeLength(value, field);
    return std::string(reinterpret_cast<char*>(field), 2);
}

std::FILE* StreamOf(const std::string& bytes) {
    std::FILE* stream = std::tmpfile();
    std::fwrite(bytes.data(), 1, bytes.size(), stream);
    std::rewind(stream);
    return stream;
}

class FrameCodecTest : public RunFixture {
protected:
    // Paints a download frame into row 0 onward, the rest of the screen blank.
    void PaintDownloadFrame(const std::string& text) {
        // Blanks wipe out a longer frame painted earlier in the same test, whose tail would
        // otherwise remain behind the new one.
        std::memset(hostScreen.cells, ' ', kScreenCells);
        std::memcpy(hostScreen.cells, text.data(), std::min<size_t>(text.size(), kScreenCells));
    }

    // Starts each call with nothing held and a stream at its beginning, so frames built this way
    // do not continue one another. The length goes in as the block size and comes back as the
    // frame's true length; the optional pointer receives the number of file bytes carried.
    std::string BuildFrame(const std::string& bytes, uint16_t capacity, uint16_t* consumed = nullptr) {
        std::FILE* stream = StreamOf(bytes);
        uint16_t length = capacity;
        HeldData held;
        uint16_t carried = BuildUploadFrame(transfer, held, stream, transfer.frame, length);
        if (consumed) *consumed = carried;
        std::fclose(stream);
        return std::string(reinterpret_cast<char*>(transfer.frame), length);
    }
    TransferState transfer{terminal, runState, reports, TransferJob{}};
};

// Two base-64 digits, high one first: 1914 is 29 * 64 + 58, and digits 29 and 58 are "," and "0".
// Only 12 bits fit, so 4099 is written like 3.
TEST_F(FrameCodecTest, LengthField) {
    const struct {
        uint16_t value;
        const char* field;
    } cases[] = {{3, "ad"}, {6, "ag"}, {1914, ",0"}, {4095, "55"}, {4096 + 3, "ad"}};
    for (const auto& c : cases) {
        EXPECT_EQ(LengthField(c.value), c.field) << c.value;
        EXPECT_EQ(DecodeLength(static_cast<uint8_t>(c.field[0]), static_cast<uint8_t>(c.field[1])), c.value & 4095);
    }
    // Characters outside the alphabet count as digit 0, so a damaged length field yields a number
    // and not an error.
    EXPECT_EQ(DecodeLength('!', '~'), 0);
}

TEST_F(FrameCodecTest, CrcIsMpeg2) {
    EXPECT_EQ(Crc32Mpeg2(Bytes("123456789"), 9), 0x0376E6E7u);
}

// The checksums equal the XOR of the characters' EBCDIC codes: "abc" is 81, 82, 83 and gives 80,
// and six equal characters cancel to 00. The results hold on any host whatever its own character
// set.
TEST_F(FrameCodecTest, CheckValuesOfTheWorkedExamples) {
    const struct {
        const char* data;
        uint8_t checksum;
        uint32_t crc;
        const char* crcField;
    } cases[] = {
        {"abc", 0x80, 0x1CDB12A7, "YStNwp"},
        {"=Hello", 0xA5, 0xD79D55B8, "kgkKr5"},
        {"******", 0x00, 0x1FA541AA, "YfK4v+"},
        {"*z", 0xF5, 0x4D2A57D8, "MNwIj5"},
    };
    for (const auto& c : cases) {
        std::string data = c.data;
        EXPECT_EQ(FrameChecksum(Bytes(data), data.size()), c.checksum) << data;
        EXPECT_EQ(FrameCrc(Bytes(data), data.size()), c.crc) << data;
        EXPECT_EQ(CrcField(data), c.crcField) << data;
    }
    // The alphabet character takes the low six bits: 0xA5 becomes 37, which is "F", and 0x80
    // becomes 0, which is "a".
    EXPECT_EQ(AlphabetChar(0xA5), 'F');
    EXPECT_EQ(AlphabetChar(0x80), 'a');
}

// The check values are worked out over EBCDIC codes, so a wrong entry here would make frames with
// that character fail their check. The four shift characters matter most, as every frame's data
// begin with one.
TEST_F(FrameCodecTest, EbcdicAnchors) {
    const std::pair<char, uint8_t> anchors[] = {
        {' ', 0x40}, {'*', 0x5C}, {'\'', 0x7D}, {';', 0x5E}, {'=', 0x7E}, {'a', 0x81}, {'A', 0xC1},
        {'0', 0xF0}, {'&', 0x50}, {'%', 0x6C}, {'_', 0x6D}, {'[', 0xAD}, {']', 0xBD}, {'^', 0x5F},
    };
    for (const auto& [ch, code] : anchors) EXPECT_EQ(EbcdicOf(static_cast<uint8_t>(ch)), code) << ch;
}

// Relies on a new transfer standing at sequence 0. The number and its character must move
// together, because frames show only the character; stepping back from 0 has to give 63.
TEST_F(FrameCodecTest, SequenceWrapsBothWays) {
    for (int i = 0; i < 63; ++i) AdvanceSequence(transfer);
    EXPECT_EQ(transfer.sequenceChar, '5');
    AdvanceSequence(transfer);
    EXPECT_EQ(transfer.sequence, 0);
    EXPECT_EQ(transfer.sequenceChar, 'a');
    StepBackSequence(transfer);
    EXPECT_EQ(transfer.sequence, 63);
    EXPECT_EQ(transfer.sequenceChar, '5');
}

TEST_F(FrameCodecTest, AlphabetValues) {
    for (unsigned i = 0; i < 64; ++i) EXPECT_EQ(AlphabetValue(AlphabetChar(i)), i);
    EXPECT_EQ(AlphabetValue('$'), 0);
}

TEST_F(FrameCodecTest, EndOfFileFramesInBothModes) {
    transfer.useCrc = false;
    EXPECT_EQ(BuildFrame("", 200), "Vac*z");
    transfer.useCrc = true;
    EXPECT_EQ(BuildFrame("", 200), "MNwIj5ac*z");
}

// Of 200 characters, three are header and one is the shift, which leaves 196 bytes. Five such
// frames carry 980, the sixth the last 20, and the seventh only the end of file. The length field
// counts the shift too, hence carried + 1.
TEST_F(FrameCodecTest, ThousandBytesInFramesOfTwoHundred) {
    transfer.useCrc = false;
    std::FILE* stream = StreamOf(std::string(1000, 'A'));
    const uint16_t expected[] = {196, 196, 196, 196, 196, 20, 0};
    // Must outlive the single frame: bytes held back from one frame are what the next one starts
    // with.
    HeldData held;
    for (uint16_t carried : expected) {
        // Reset for every frame, since the build replaces it with the length it used.
        uint16_t length = 200;
        EXPECT_EQ(BuildUploadFrame(transfer, held, stream, transfer.frame, length), carried);
        std::string frame(reinterpret_cast<char*>(transfer.frame), length);
        if (carried == 0) {
            EXPECT_EQ(frame, "Vac*z");
        } else {
            EXPECT_EQ(frame.substr(3), "=" + std::string(carried, 'A'));
            EXPECT_EQ(frame.substr(1, 2), LengthField(static_cast<uint16_t>(carried + 1)));
        }
    }
    std::fclose(stream);
}

// With a checksum 1911 characters are left for data. 955 bytes fill 1910 of them, one place is
// still free, and the next byte takes two, so the frame ends at 1915. With a CRC 1906 are left,
// which 953 bytes fill exactly.
TEST_F(FrameCodecTest, FullFrameStaysWithinOneOverTheBlockSize) {
    transfer.useCrc = false;
    // Alternating sets make every byte cost two characters.
    std::string bytes;
    for (int i = 0; i < 2000; ++i) bytes += (i % 2) ? 'A' : '\x00';
    std::string frame = BuildFrame(bytes, 1914);
    EXPECT_LE(frame.size(), 1915u);
    EXPECT_GE(frame.size(), 1914u);
    transfer.useCrc = true;
    frame = BuildFrame(bytes, 1914);
    EXPECT_LE(frame.size(), 1915u);
}

// The check covers the data with their shift character but not the length field: "F" and "kgkKr5"
// are the values for "=Hello" alone.
TEST_F(FrameCodecTest, UploadFrameCarriesChecksOverItsData) {
    transfer.useCrc = true;
    uint16_t consumed = 0;
    std::string frame = BuildFrame("Hello", 200, &consumed);
    EXPECT_EQ(consumed, 5u);
    EXPECT_EQ(frame, "kgkKr5ag=Hello");
    transfer.useCrc = false;
    EXPECT_EQ(BuildFrame("Hello", 200), "Fag=Hello");
}

// The loop's course under ADAPTIVE=: frames rejected at random and cut to the smaller
// size, the rest built from what was cut off and then from the file.  Every frame is a
// valid frame of its size whose data begin with a shift character, and the frames the
// host accepts carry the file in order.
TEST_F(FrameCodecTest, FramesCutAfterRejectionsCarryTheFileInOrder) {
    std::mt19937 random(7);
    std::string bytes(60000, '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    for (bool crc : {false, true}) {
        SCOPED_TRACE(crc ? "CRC" : "checksum");
        transfer.useCrc = crc;
        // The second pass must not start in the set that the last frame of the first pass left in
        // force.
        transfer.decoder = FileDecoder{};
        std::FILE* stream = StreamOf(bytes);
        std::FILE* stored = std::tmpfile();
        HeldData held;
        FrameSizer sizer = StartFrameSizer(1914);
        uint32_t carried = 0;
        int cuts = 0;
        // Starts at 1 only to enter the loop. The end-of-file frame consumes nothing, yet goes
        // through all the checks before the loop ends.
        for (uint16_t consumed = 1; consumed != 0;) {
            uint16_t length = sizer.size;
            consumed = BuildUploadFrame(transfer, held, stream, transfer.frame, length);
            // About one frame in eight is rejected, and the same frame can be rejected several
            // times in a row.
            while (random() % 8 == 0) {
                uint16_t builtFor = sizer.size;
                sizer = FrameSizeAfter(sizer, false, true, 1914);
                // At the smallest size a rejection changes nothing, and the frame goes out again
                // as it is.
                if (sizer.size == builtFor) continue;
                uint16_t before = length;
                // Shortens the frame in place, leaves the bytes cut off in the held data for the
                // next build, and returns how many the frame still carries. That new count must
                // replace the old one, or the totals below would count bytes twice.
                consumed = CutUploadFrame(transfer, held, transfer.frame, length, sizer.size, consumed);
                // A frame that is already short enough is not shortened, so only real cuts are
                // counted.
                cuts += length < before;
            }
            std::string frame(reinterpret_cast<char*>(transfer.frame), length);
            ASSERT_LE(frame.size(), sizer.size + 1u);
            PaintDownloadFrame("Ab" + frame);
            ASSERT_TRUE(CheckDownloadFrame(transfer, hostScreen.cells)) << frame;
            // The data start at 8 after a CRC and its length field, and at 3 after a checksum.
            ASSERT_TRUE(IsShiftChar(transfer.frame[crc ? 8 : 3])) << frame;
            ASSERT_EQ(StoreDownloadFrame(transfer, stored, hostScreen.cells), consumed) << frame;
            carried += consumed;
            sizer = FrameSizeAfter(sizer, true, true, 1914);
        }
        // Guards the test itself: without enough cuts the rest would pass and prove little.
        EXPECT_GE(cuts, 5);
        EXPECT_EQ(held.count, 0u);
        EXPECT_EQ(carried, bytes.size());
        // One byte longer than the file, so a surplus byte in the stored data makes the sizes
        // differ and does not go unread.
        std::string back(bytes.size() + 1, '\0');
        std::rewind(stored);
        back.resize(std::fread(back.data(), 1, back.size(), stored));
        EXPECT_TRUE(back == bytes);
        std::fclose(stored);
        std::fclose(stream);
    }
}

TEST_F(FrameCodecTest, DownloadFramesAreCheckedInPlace) {
    const struct {
        bool crc;
        std::string screen;
        bool good;
    } cases[] = {
        {false, "AbFag=Hello", true},
        {false, "AbGag=Hello", false},
        {false, "AbFag=Hellp", false},
        {true, "AbkgkKr5ag=Hello", true},
        {true, "AbkgkKr6ag=Hello", false},
        {true, "AbMNwIj5ac*z", true},
        {false, "AbVac*z", true},
    };
    for (const auto& c : cases) {
        transfer.useCrc = c.crc;
        PaintDownloadFrame(c.screen);
        EXPECT_EQ(CheckDownloadFrame(transfer, hostScreen.cells), c.good) << c.screen;
    }
}

// The first download frame is read before its checking method is known (it is
// sensed from it): as the frame shows it, whatever the transfer assumed, and its
// data begin after the longer of the two headers.
TEST_F(FrameCodecTest, AFramesHeaderIsReadAsItShowsItselfUntilTheMethodIsKnown) {
    const struct {
        bool assumedCrc;
        bool methodKnown;
        std::string screen;
        uint16_t dataCell;
        // The cell after the last data character, reckoned by the method the frame shows: 5 + 6 =
        // 11 with a checksum, 10 + 6 = 16 with a CRC. An unknown method moves the data cell but
        // not this one.
        uint16_t end;
    } cases[] = {
        {true, false, "AbFag=Hello", 10, 11},
        {false, false, "AbkgkKr5ag=Hello", 10, 16},
        {false, true, "AbFag=Hello", 5, 11},
        {true, true, "AbkgkKr5ag=Hello", 10, 16},
    };
    for (const auto& c : cases) {
        transfer.useCrc = c.assumedCrc;
        PaintDownloadFrame(c.screen);
        DownloadHeader header = ReadDownloadHeader(transfer, hostScreen.cells, c.methodKnown);
        EXPECT_EQ(header.dataCell, c.dataCell) << c.screen;
        EXPECT_EQ(header.end, c.end) << c.screen;
    }
}

// A valid check says only that the host painted these characters; a character of no
// shift set still cannot be stored.
TEST_F(FrameCodecTest, StrayCharactersUnderAValidCheck) {
    const struct {
        bool crc;
        std::string data;
        bool decodable;
    } cases[] = {
        {true, "=Hel~o", false},
        {false, "=Hel~o", false},
        {true, "={|}", false},
        {false, "=Hello@", false},
        {true, "=Hello", true},
        {true, "*z", true},
        {false, "*z", true},
    };
    for (const auto& c : cases) {
        transfer.useCrc = c.crc;
        transfer.decoder = FileDecoder{};
        // The check is worked out over the stray characters themselves, so it holds, and only the
        // judgement of the sets can turn the data down.
        std::string check = c.crc ? CrcField(c.data)
                                  : std::string(1, static_cast<char>(AlphabetChar(FrameChecksum(Bytes(c.data), c.data.size()))));
        PaintDownloadFrame("Ab" + check + LengthField(static_cast<uint16_t>(c.data.size())) + c.data);
        EXPECT_TRUE(CheckDownloadFrame(transfer, hostScreen.cells)) << c.data;
        EXPECT_EQ(JudgeDownloadFrame(transfer, hostScreen.cells).decodable, c.decodable) << c.data;
    }
}

TEST_F(FrameCodecTest, LengthBeyondTheScreenFailsTheCheck) {
    transfer.useCrc = false;
    // 1995 data cells fit after cell 5; a length of 1996 names one more.
    std::string data = "=" + std::string(1994, 'A');
    std::string screen = "Ab?" + LengthField(1995) + data;
    uint8_t checksum = FrameChecksum(Bytes(data), data.size());
    screen[2] = static_cast<char>(AlphabetChar(checksum));
    PaintDownloadFrame(screen);
    EXPECT_TRUE(CheckDownloadFrame(transfer, hostScreen.cells));
    // Only the length changes; the check character stays right for the data on the screen, so the
    // failure comes from the length.
    screen.replace(3, 2, LengthField(1996));
    PaintDownloadFrame(screen);
    EXPECT_FALSE(CheckDownloadFrame(transfer, hostScreen.cells));
    screen.replace(3, 2, "55");
    PaintDownloadFrame(screen);
    EXPECT_FALSE(CheckDownloadFrame(transfer, hostScreen.cells));
    // Unchecked, only what the screen holds is judged and stored.
    EXPECT_TRUE(JudgeDownloadFrame(transfer, hostScreen.cells).decodable);
    std::FILE* stream = std::tmpfile();
    // Of the 1995 data cells the first is the shift character, which stores no byte.
    EXPECT_EQ(StoreDownloadFrame(transfer, stream, hostScreen.cells), 1994u);
    std::fclose(stream);
}

TEST_F(FrameCodecTest, StoreWritesDataButNotTheEndOfFile) {
    transfer.useCrc = false;
    std::FILE* stream = std::tmpfile();
    PaintDownloadFrame("AbVac*z");
    EXPECT_EQ(StoreDownloadFrame(transfer, stream, hostScreen.cells), 0u);
    // Storing does not look at the check: "?" is not the right character for "*A", which would be
    // ",". Callers have to check a frame before they store it. Both this and the end of file are
    // two characters in set "*", and only "z" writes nothing.
    PaintDownloadFrame("Ab?ac*A");
    EXPECT_EQ(StoreDownloadFrame(transfer, stream, hostScreen.cells), 1u);
    PaintDownloadFrame("AbFag=Hello");
    EXPECT_EQ(StoreDownloadFrame(transfer, stream, hostScreen.cells), 5u);
    std::fflush(stream);
    // The three frames add 0, 1 and 5 bytes.
    EXPECT_EQ(std::ftell(stream), 6);
    std::fclose(stream);
}

}  // namespace
