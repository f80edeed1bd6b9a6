// The four shift sets as rows of characters and the byte values they stand for,
// turned once (at compile time) into an encoding table and four decoding tables.
#include "xfer/file_data.h"

#include <array>
#include <span>

namespace tavro {



namespace {

// Characters first..last stand for firstByte onward.  A row marked decodeOnly is
// accepted from the host, but the encoder writes those byte values with another set.
struct SetRow {
    uint8_t first;
    uint8_t last;
    uint8_t firstByte;
    bool decodeOnly;
};

// Set ";": each character stands for its own EBCDIC code.
constexpr SetRow kSemicolonRows[] = {
    {' ', ' ', 0x40, false}, {'.', '.', 0x4B, true},  {'<', '<', 0x4C, true},
    {'(', '(', 0x4D, true},  {'+', '+', 0x4E, true},  {'&', '&', 0x50, true},
    {')', ')', 0x5D, false}, {'-', '-', 0x60, false}, {'/', '/', 0x61, true},
    {',', ',', 0x6B, true},  {'%', '%', 0x6C, true},  {'_', '_', 0x6D, true},
    {'>', '?', 0x6E, true},  {':', ':', 0x7A, true},  {'a', 'i', 0x81, false},
    {'j', 'r', 0x91, false}, {'s', 'z', 0xA2, false}, {'A', 'I', 0xC1, false},
    {'J', 'R', 0xD1, false}, {'S', 'Z', 0xE2, false}, {'0', '9', 0xF0, false},
};

// Set "=": mostly the ASCII characters themselves.
constexpr SetRow kEqualsRows[] = {
    {' ', ' ', 0x20, false}, {'%', '&', 0x25, false}, {'_', '_', 0x27, false},
    {'(', ')', 0x28, false}, {'<', '<', 0x2A, false}, {'+', ':', 0x2B, false},
    {'>', '>', 0x3B, false}, {'?', '?', 0x3F, false}, {'A', 'Z', 0x41, false},
    {'a', 'z', 0x61, false},
};

constexpr SetRow kStarRows[] = {
    {'A', 'Z', 0x00, false}, {'<', '<', 0x1A, false}, {'+', '/', 0x1B, false},
    {'0', '2', 0x3C, false}, {'%', '&', 0x7B, false}, {'_', '_', 0x7D, false},
    {'(', ')', 0x7E, false}, {'4', '9', 0xFA, false},
};

constexpr SetRow kQuoteRows[] = {
    {'1', '4', 0x21, false}, {'5', '6', 0x5B, false}, {'8', '9', 0x5E, false},
    {'a', 'a', 0x80, false}, {'k', 'q', 0x8A, false}, {':', ':', 0x9A, false},
    {'>', '>', 0x9B, false}, {'&', '&', 0x9C, false}, {'_', '_', 0x9D, false},
    {'(', ')', 0x9E, false}, {'A', 'B', 0xA0, false}, {'K', 'Z', 0xAA, false},
    {'<', '<', 0xBA, false}, {'+', '/', 0xBB, false}, {'i', 'i', 0xC0, false},
    {'c', 'h', 0xCA, false}, {'y', 'y', 0xD0, false}, {'s', 'x', 0xDA, false},
    {'I', 'J', 0xE0, false}, {'C', 'H', 0xEA, false},
};

constexpr std::array<std::span<const SetRow>, kShiftSetCount> kSetRows = {
    kSemicolonRows, kEqualsRows, kStarRows, kQuoteRows};

constexpr uint8_t kNoSet = kShiftSetCount;

struct CodeTables {
    std::array<ByteCode, 256> encode{};
    std::array<std::array<uint8_t, 256>, kShiftSetCount> decode{};
    // 1 for a character that a set lacks; shift characters count as held by every set.
    std::array<std::array<uint8_t, 256>, kShiftSetCount> lacks{};
    std::array<uint8_t, 256> shiftOf{};        // set of a shift character, else kNoSet
    std::array<uint8_t, 256> encodedTimes{};   // how many sets encode each byte value
};

constexpr CodeTables BuildCodeTables() {
    CodeTables tables;
    tables.shiftOf.fill(kNoSet);
    for (uint8_t set = 0; set < kShiftSetCount; ++set) tables.shiftOf[kShiftChars[set]] = set;
    for (uint8_t set = 0; set < kShiftSetCount; ++set) {
        for (int ch = 0; ch < 256; ++ch) tables.lacks[set][ch] = tables.shiftOf[ch] == kNoSet;
        for (const SetRow& row : kSetRows[set]) {
            for (int ch = row.first; ch <= row.last; ++ch) {
                uint8_t byte = static_cast<uint8_t>(row.firstByte + (ch - row.first));
                tables.decode[set][ch] = byte;
                tables.lacks[set][ch] = 0;
                if (row.decodeOnly) continue;
                tables.encode[byte] = ByteCode{static_cast<ShiftSet>(set), static_cast<uint8_t>(ch)};
                ++tables.encodedTimes[byte];
            }
        }
    }
    return tables;
}

constexpr CodeTables kCode = BuildCodeTables();

constexpr bool EveryByteEncodedOnce() {
    for (uint8_t times : kCode.encodedTimes) {
        if (times != 1) return false;
    }
    return true;
}
static_assert(EveryByteEncodedOnce(), "each byte value belongs to exactly one set");

constexpr uint8_t kNoneInForce = kShiftSetCount;

constexpr std::array<const uint8_t*, 256> BuildLacksAfter() {
    std::array<const uint8_t*, 256> rows{};
    for (uint8_t set = 0; set < kShiftSetCount; ++set) rows[kShiftChars[set]] = kCode.lacks[set].data();
    return rows;
}

}  // namespace

bool IsShiftChar(uint8_t ch) { return kCode.shiftOf[ch] != kNoSet; }

ByteCode EncodingOf(uint8_t byte) { return kCode.encode[byte]; }

uint8_t DecodingOf(ShiftSet set, uint8_t ch) { return kCode.decode[set][ch]; }

constexpr std::array<const uint8_t*, 256> kLacksAfter = BuildLacksAfter();

DataJudge StartDataJudge(const FileDecoder& decoder) { return DataJudge{kCode.lacks[decoder.inForce].data(), 0}; }

bool FileDataDecodable(const FileDecoder& decoder, const uint8_t* chars, uint16_t count) {
    DataJudge judge = StartDataJudge(decoder);
    for (uint16_t i = 0; i < count; ++i) JudgeDataChar(judge, chars[i]);
    return judge.lacking == 0;
}

uint16_t EncodeFileData(std::FILE* stream, uint8_t* out, uint16_t& capacity) {
    uint16_t pos = 0;
    uint16_t consumed = 0;
    uint8_t inForce = kNoneInForce;   // every frame's data begin with a shift character
    while (!std::feof(stream) && pos < capacity) {
        int next = getc_unlocked(stream);
        if (next == EOF) break;
        ++consumed;
        ByteCode code = kCode.encode[static_cast<uint8_t>(next)];
        if (code.set != inForce) {
            out[pos++] = kShiftChars[code.set];
            inForce = code.set;
        }
        out[pos++] = code.ch;
    }
    // A frame whose reads found no byte is the end-of-file frame: a frame without
    // data characters is never typed.
    if (consumed == 0 && !std::ferror(stream)) {
        out[0] = '*';
        out[1] = 'z';
        pos = 2;
    }
    capacity = pos;
    return consumed;
}

uint16_t DecodeFileData(FileDecoder& decoder, std::FILE* stream, const uint8_t* chars, uint16_t count) {
    uint8_t bytes[512];
    size_t held = 0;
    uint16_t written = 0;
    auto flush = [&] {
        bool whole = held == 0 || std::fwrite(bytes, 1, held, stream) == held;
        held = 0;
        return whole;
    };
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t ch = chars[i];
        uint8_t shift = kCode.shiftOf[ch];
        if (shift != kNoSet) {
            decoder.inForce = static_cast<ShiftSet>(shift);
            continue;
        }
        if (decoder.strip) {
            ++decoder.lineCount;
            if (decoder.lineCount == decoder.stripColumn) continue;
            if (decoder.lineCount > decoder.stripColumn) {
                decoder.lineCount = 0;
                continue;
            }
        }
        bytes[held++] = kCode.decode[decoder.inForce][ch];
        ++written;
        if (held == sizeof bytes && !flush()) return written;
    }
    flush();
    return written;
}

}  // namespace tavro
