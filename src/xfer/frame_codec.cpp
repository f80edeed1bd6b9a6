// Frame fields and check values.  The check values are computed over the EBCDIC
// codes of the data characters, as the host computes them.
#include "xfer/frame_codec.h"

#include <array>
#include <cstring>

#include "term/host_screen.h"
#include "xfer/file_data.h"
#include "xfer/pc_file.h"
#include "xfer/transfer.h"

namespace tavro {


namespace {

constexpr std::array<uint8_t, 256> BuildAlphabetValues() {
    std::array<uint8_t, 256> values{};
    for (uint8_t i = 0; i < 64; ++i) values[static_cast<uint8_t>(kFrameAlphabet[i])] = i;
    return values;
}

constexpr std::array<uint8_t, 256> kAlphabetValues = BuildAlphabetValues();

// Code page 037 for 0x00 to 0x7F, with the code page 1047 values of "[", "]" and "^".
constexpr uint8_t kEbcdic[128] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x25, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x1C, 0x1D, 0x1E, 0x1F,
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xAD, 0xE0, 0xBD, 0x5F, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, 0x07,
};

constexpr uint32_t kCrcPolynomial = 0x04C11DB7;

constexpr std::array<uint32_t, 256> BuildCrcTable() {
    std::array<uint32_t, 256> table{};
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t crc = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ kCrcPolynomial : crc << 1;
        }
        table[i] = crc;
    }
    return table;
}

constexpr std::array<uint32_t, 256> kCrcTable = BuildCrcTable();
static_assert(kCrcTable[1] == 0x04C11DB7 && kCrcTable[16] == 0x4C11DB70);

// Where the fields of a frame stand, by mode.
struct FrameLayout {
    uint16_t checkSize;   // characters of the check field
    uint16_t header;      // characters before the data
};

constexpr FrameLayout kChecksumLayout{1, 3};
constexpr FrameLayout kCrcLayout{6, 8};

const FrameLayout& LayoutInForce(const TransferState& transfer) { return transfer.useCrc ? kCrcLayout : kChecksumLayout; }

// On the screen a download frame has "A" and the sequence character before the upload layout.
constexpr uint16_t kDownloadPrefix = 2;

uint32_t CrcStep(uint32_t crc, uint8_t byte) { return (crc << 8) ^ kCrcTable[(crc >> 24) ^ byte]; }

void WriteCheckField(const TransferState& transfer, const uint8_t* data, uint16_t count, uint8_t* field) {
    if (transfer.useCrc) {
        EncodeCrc(FrameCrc(data, count), field);
    } else {
        field[0] = AlphabetChar(FrameChecksum(data, count));
    }
}

// WriteCheckField with the judgement of the data characters in the same pass: the
// judging steps run beside the check value's chain of steps at no cost in time.
bool WriteCheckFieldJudging(const TransferState& transfer, const uint8_t* data, uint16_t count, uint8_t* field) {
    DataJudge judge = StartDataJudge(transfer.decoder);
    if (transfer.useCrc) {
        uint32_t crc = 0xFFFFFFFFu;
        for (uint16_t i = 0; i < count; ++i) {
            crc = CrcStep(crc, EbcdicOf(data[i]));
            JudgeDataChar(judge, data[i]);
        }
        EncodeCrc(crc, field);
    } else {
        uint8_t sum = 0;
        for (uint16_t i = 0; i < count; ++i) {
            sum ^= EbcdicOf(data[i]);
            JudgeDataChar(judge, data[i]);
        }
        field[0] = AlphabetChar(sum);
    }
    return judge.lacking == 0;
}

// The data characters of the download frame on the screen, its header read in a
// layout; false when the length field names more characters than the screen holds
// after the header.
bool DataUnder(const FrameLayout& layout, const uint8_t* cells, const uint8_t*& data, uint16_t& count) {
    uint16_t lengthCell = kDownloadPrefix + layout.checkSize;
    uint16_t dataCell = kDownloadPrefix + layout.header;
    count = DecodeLength(cells[lengthCell], cells[lengthCell + 1]);
    data = cells + dataCell;
    return count <= kScreenCells - dataCell;
}

// The same in the transfer's checking method.
bool DownloadData(const TransferState& transfer, const uint8_t* cells, const uint8_t*& data, uint16_t& count) {
    return DataUnder(LayoutInForce(transfer), cells, data, count);
}

// The data characters that a download frame stores: what its length field names, or
// what the screen holds after the header when that is less (a frame taken unchecked).
void StoredData(const TransferState& transfer, const uint8_t* cells, const uint8_t*& data, uint16_t& count) {
    if (!DownloadData(transfer, cells, data, count)) count = static_cast<uint16_t>(cells + kScreenCells - data);
}

bool IsEndOfFileData(const uint8_t* data, uint16_t count) { return count == 2 && data[0] == '*' && data[1] == 'z'; }

void SealUploadFrame(const TransferState& transfer, uint8_t* buffer, uint16_t count) {
    const FrameLayout& layout = LayoutInForce(transfer);
    WriteCheckField(transfer, buffer + layout.header, count, buffer);
    EncodeLength(count, buffer + layout.checkSize);
}

// A shift character and the character it brings in are one unit, never parted by the
// end of a frame.
uint16_t UnitLength(const uint8_t* chars, uint16_t at, uint16_t count) {
    return IsShiftChar(chars[at]) && at + 1 < count ? 2 : 1;
}

// How many of count characters a frame with room for that many data characters takes:
// whole units while it holds fewer than room, so that, as when the file is encoded,
// the last unit may run one over.
uint16_t FittingChars(const uint8_t* chars, uint16_t count, uint16_t room) {
    uint16_t taken = 0;
    while (taken < count && taken < room) taken = static_cast<uint16_t>(taken + UnitLength(chars, taken, count));
    return taken;
}

// The file bytes that data characters stand for: all but the shift characters.
uint16_t DataBytes(const uint8_t* chars, uint16_t count) {
    uint16_t bytes = 0;
    for (uint16_t i = 0; i < count; ++i) bytes = static_cast<uint16_t>(bytes + !IsShiftChar(chars[i]));
    return bytes;
}

// The shift character last given in data[0, count); the data of a frame begin with one.
uint8_t ShiftInForce(const uint8_t* data, uint16_t count) {
    for (uint16_t i = count; i > 0; --i)
        if (IsShiftChar(data[i - 1])) return data[i - 1];
    return data[0];
}

// Moves the held characters that fit room into data.  Those left over begin with the
// shift character in force, in the cell of the last one taken.
uint16_t TakeHeld(HeldData& held, uint8_t* data, uint16_t room) {
    uint16_t taken = FittingChars(held.chars, held.count, room);
    std::memcpy(data, held.chars, taken);
    uint16_t from = taken;
    if (taken < held.count && !IsShiftChar(held.chars[taken])) {
        uint8_t shift = ShiftInForce(held.chars, taken);
        held.chars[--from] = shift;
    }
    held.count = static_cast<uint16_t>(held.count - from);
    std::memmove(held.chars, held.chars + from, held.count);
    return taken;
}

// Puts data[kept, count) in front of the held characters, after the shift character in
// force there unless they begin with one.  False, and nothing held, when they would not
// fit; they always do, since held characters never outgrow the data of one frame.
bool HoldInFront(HeldData& held, const uint8_t* data, uint16_t kept, uint16_t count) {
    bool shifted = !IsShiftChar(data[kept]);
    auto tail = static_cast<uint16_t>(count - kept + shifted);
    if (held.count + tail > kFrameBufferSize) return false;
    std::memmove(held.chars + tail, held.chars, held.count);
    if (shifted) held.chars[0] = ShiftInForce(data, kept);
    std::memcpy(held.chars + shifted, data + kept, count - kept);
    held.count = static_cast<uint16_t>(held.count + tail);
    return true;
}

}  // namespace

uint8_t AlphabetValue(uint8_t ch) { return kAlphabetValues[ch]; }

void AdvanceSequence(TransferState& transfer) {
    transfer.sequence = static_cast<uint8_t>((transfer.sequence + 1) & 63);
    transfer.sequenceChar = static_cast<char>(AlphabetChar(transfer.sequence));
}

void StepBackSequence(TransferState& transfer) {
    transfer.sequence = static_cast<uint8_t>((transfer.sequence + 63) & 63);
    transfer.sequenceChar = static_cast<char>(AlphabetChar(transfer.sequence));
}

void EncodeLength(uint16_t value, uint8_t* out) {
    out[0] = AlphabetChar(value >> 6);
    out[1] = AlphabetChar(value);
}

uint16_t DecodeLength(uint8_t first, uint8_t second) {
    return static_cast<uint16_t>(AlphabetValue(first) * 64 + AlphabetValue(second));
}

uint8_t EbcdicOf(uint8_t ch) { return kEbcdic[ch & 0x7F]; }

uint8_t FrameChecksum(const uint8_t* chars, size_t count) {
    uint8_t sum = 0;
    for (size_t i = 0; i < count; ++i) sum ^= EbcdicOf(chars[i]);
    return sum;
}

uint32_t Crc32Mpeg2(const uint8_t* bytes, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) crc = CrcStep(crc, bytes[i]);
    return crc;
}

uint32_t FrameCrc(const uint8_t* chars, size_t count) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) crc = CrcStep(crc, EbcdicOf(chars[i]));
    return crc;
}

void EncodeCrc(uint32_t crc, uint8_t* out) {
    uint64_t padded = static_cast<uint64_t>(crc) << 4;   // 36 bits, six groups of six
    for (int group = 0; group < 6; ++group) {
        unsigned bits = static_cast<unsigned>(padded >> (30 - 6 * group)) & 63;
        out[group] = AlphabetChar(63 - bits);
    }
}

uint16_t BuildUploadFrame(const TransferState& transfer, HeldData& held, std::FILE* stream, uint8_t* buffer,
                          uint16_t& capacity) {
    const FrameLayout& layout = LayoutInForce(transfer);
    uint8_t* data = buffer + layout.header;
    uint16_t room = static_cast<uint16_t>(capacity - layout.header);
    uint16_t count = TakeHeld(held, data, room);
    uint16_t consumed = DataBytes(data, count);
    if (count < room) {
        uint16_t more = static_cast<uint16_t>(room - count);
        uint16_t read = EncodeFileData(stream, data + count, more);
        if (std::ferror(stream)) FailPcFile(transfer, "Error reading from send-file.");
        // Held characters and the end of the file: the frame ends with the held ones,
        // and the end-of-file data come in a frame of their own.
        if (read > 0 || count == 0) count = static_cast<uint16_t>(count + more);
        consumed = static_cast<uint16_t>(consumed + read);
    }
    SealUploadFrame(transfer, buffer, count);
    capacity = static_cast<uint16_t>(layout.header + count);
    return consumed;
}

uint16_t CutUploadFrame(const TransferState& transfer, HeldData& held, uint8_t* buffer, uint16_t& length,
                        uint16_t capacity, uint16_t consumed) {
    const FrameLayout& layout = LayoutInForce(transfer);
    uint8_t* data = buffer + layout.header;
    auto count = static_cast<uint16_t>(length - layout.header);
    uint16_t kept = FittingChars(data, count, static_cast<uint16_t>(capacity - layout.header));
    if (kept == count || !HoldInFront(held, data, kept, count)) return consumed;
    SealUploadFrame(transfer, buffer, kept);
    length = static_cast<uint16_t>(layout.header + kept);
    return DataBytes(data, kept);
}

FrameJudgement JudgeDownloadFrame(const TransferState& transfer, const uint8_t* cells) {
    const uint8_t* data;
    uint16_t count;
    if (!DownloadData(transfer, cells, data, count)) {
        StoredData(transfer, cells, data, count);
        return {false, FileDataDecodable(transfer.decoder, data, count)};
    }
    uint8_t expected[6];
    bool decodable = WriteCheckFieldJudging(transfer, data, count, expected) || IsEndOfFileData(data, count);
    return {std::memcmp(expected, cells + kDownloadPrefix, LayoutInForce(transfer).checkSize) == 0, decodable};
}

bool CheckDownloadFrame(const TransferState& transfer, const uint8_t* cells) { return JudgeDownloadFrame(transfer, cells).checkMatches; }

namespace {

// Where the painting of the data stops: after what the length field names, at
// most the screen's end.
DownloadHeader HeaderUnder(const FrameLayout& layout, const uint8_t* cells) {
    const uint8_t* data;
    uint16_t count;
    bool fits = DataUnder(layout, cells, data, count);
    auto dataCell = static_cast<uint16_t>(data - cells);
    return {dataCell, fits ? static_cast<uint16_t>(dataCell + count) : kScreenCells};
}

}  // namespace

bool DownloadFrameHasCrc(const uint8_t* cells) { return !IsShiftChar(cells[kDownloadPrefix + kChecksumLayout.header]); }

DownloadHeader ReadDownloadHeader(const TransferState& transfer, const uint8_t* cells, bool methodKnown) {
    if (methodKnown) return HeaderUnder(LayoutInForce(transfer), cells);
    DownloadHeader header = HeaderUnder(DownloadFrameHasCrc(cells) ? kCrcLayout : kChecksumLayout, cells);
    header.dataCell = static_cast<uint16_t>(kDownloadPrefix + kCrcLayout.header);
    return header;
}

bool IsEndOfFileFrame(const TransferState& transfer, const uint8_t* cells) {
    const uint8_t* data;
    uint16_t count;
    StoredData(transfer, cells, data, count);
    return IsEndOfFileData(data, count);
}

uint16_t StoreDownloadFrame(TransferState& transfer, std::FILE* stream, const uint8_t* cells) {
    const uint8_t* data;
    uint16_t count;
    StoredData(transfer, cells, data, count);
    if (IsEndOfFileData(data, count)) return 0;
    uint16_t written = DecodeFileData(transfer.decoder, stream, data, count);
    if (std::ferror(stream)) FailPcFile(transfer, "Error writing to receive-file.");
    return written;
}

}  // namespace tavro
