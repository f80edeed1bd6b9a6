/*
 * Encodes and checks frames on the simulator's side: file bytes become printable characters
 * through four shift sets, and a frame body carries a check value, a length and the data. One list
 * of character runs yields the tables for both directions, built together with the CRC table on
 * first use and only read afterwards. Check values are computed over the EBCDIC codes of the
 * characters, not their ASCII codes. Encoding a byte yields a set and a character, while decoding
 * goes character by character with the set in force held by the caller's DataDecoder.
 */
#include "sim_codec.h"

#include <array>

namespace hostsim {
namespace {

// ASCII 0x00..0x7F to EBCDIC: code page 037 with "[", "]" and "^" as in code page 1047.
constexpr std::array<std::uint8_t, 128> kEbcdic = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x25, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x1C, 0x1D, 0x1E, 0x1F,
    0x40, 0x5A, 0x7F, 0x7B, 0x5B, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x7C, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0xAD, 0xE0, 0xBD, 0x5F, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xC0, 0x4F, 0xD0, 0xA1, 0x07,
};

// The shift sets: each row is a run of characters and the byte values they stand for.
struct ShiftRun {
    ShiftSet set;
    char first;
    char last;
    std::uint8_t firstByte;
    bool decodeOnly;
};

// The rows not marked decodeOnly cover each of the 256 byte values exactly once, so every byte has
// one encoding. No row may contain ; = * or ', since DecodeChar takes these as shifts in any set.
// That is why '_' stands for 0x27 in the Equals set, where the quote itself would fall.
constexpr ShiftRun kShiftRuns[] = {
    {ShiftSet::Semicolon, ' ', ' ', 0x40, false},
    {ShiftSet::Semicolon, '.', '.', 0x4B, true},
    {ShiftSet::Semicolon, '<', '<', 0x4C, true},
    {ShiftSet::Semicolon, '(', '(', 0x4D, true},
    {ShiftSet::Semicolon, '+', '+', 0x4E, true},
    {ShiftSet::Semicolon, '&', '&', 0x50, true},
    {ShiftSet::Semicolon, ')', ')', 0x5D, false},
    {ShiftSet::Semicolon, '-', '-', 0x60, false},
    {ShiftSet::Semicolon, '/', '/', 0x61, true},
    {ShiftSet::Semicolon, ',', ',', 0x6B, true},
    {ShiftSet::Semicolon, '%', '%', 0x6C, true},
    {ShiftSet::Semicolon, '_', '_', 0x6D, true},
    {ShiftSet::Semicolon, '>', '?', 0x6E, true},
    {ShiftSet::Semicolon, ':', ':', 0x7A, true},
    {ShiftSet::Semicolon, 'a', 'i', 0x81, false},
    {ShiftSet::Semicolon, 'j', 'r', 0x91, false},
    {ShiftSet::Semicolon, 's', 'z', 0xA2, false},
    {ShiftSet::Semicolon, 'A', 'I', 0xC1, false},
    {ShiftSet::Semicolon, 'J', 'R', 0xD1, false},
    {ShiftSet::Semicolon, 'S', 'Z', 0xE2, false},
    {ShiftSet::Semicolon, '0', '9', 0xF0, false},

    {ShiftSet::Equals, ' ', ' ', 0x20, false},
    {ShiftSet::Equals, '%', '&', 0x25, false},
    {ShiftSet::Equals, '_', '_', 0x27, false},
    {ShiftSet::Equals, '(', ')', 0x28, false},
    {ShiftSet::Equals, '<', '<', 0x2A, false},
    {ShiftSet::Equals, '+', ':', 0x2B, false},
    {ShiftSet::Equals, '>', '>', 0x3B, false},
    {ShiftSet::Equals, '?', '?', 0x3F, false},
    {ShiftSet::Equals, 'A', 'Z', 0x41, false},
    {ShiftSet::Equals, 'a', 'z', 0x61, false},

    {ShiftSet::Star, 'A', 'Z', 0x00, false},
    {ShiftSet::Star, '<', '<', 0x1A, false},
    {ShiftSet::Star, '+', '/', 0x1B, false},
    {ShiftSet::Star, '0', '2', 0x3C, false},
    {ShiftSet::Star, '%', '&', 0x7B, false},
    {ShiftSet::Star, '_', '_', 0x7D, false},
    {ShiftSet::Star, '(', ')', 0x7E, false},
    {ShiftSet::Star, '4', '9', 0xFA, false},

    {ShiftSet::Quote, '1', '4', 0x21, false},
    {ShiftSet::Quote, '5', '6', 0x5B, false},
    {ShiftSet::Quote, '8', '9', 0x5E, false},
    {ShiftSet::Quote, 'a', 'a', 0x80, false},
    {ShiftSet::Quote, 'k', 'q', 0x8A, false},
    {ShiftSet::Quote, ':', ':', 0x9A, false},
    {ShiftSet::Quote, '>', '>', 0x9B, false},
    {ShiftSet::Quote, '&', '&', 0x9C, false},
    {ShiftSet::Quote, '_', '_', 0x9D, false},
    {ShiftSet::Quote, '(', ')', 0x9E, false},
    {ShiftSet::Quote, 'A', 'B', 0xA0, false},
    {ShiftSet::Quote, 'K', 'Z', 0xAA, false},
    {ShiftSet::Quote, '<', '<', 0xBA, false},
    {ShiftSet::Quote, '+', '/', 0xBB, false},
    {ShiftSet::Quote, 'i', 'i', 0xC0, false},
    {ShiftSet::Quote, 'c', 'h', 0xCA, false},
    {ShiftSet::Quote, 'y', 'y', 0xD0, false},
    {ShiftSet::Quote, 's', 'x', 0xDA, false},
    {ShiftSet::Quote, 'I', 'J', 0xE0, false},
    {ShiftSet::Quote, 'C', 'H', 0xEA, false},
};

// Indexed by the numeric value of ShiftSet, here and in DecodeChar, so the order must follow the
// enumerators. IsShiftChar repeats the same four characters and has to change with it.
constexpr char kShiftChars[kShiftSetCount] = {';', '=', '*', '\''};

struct CodeTables {
    std::array<ByteCode, 256> encode{};
    std::array<char, 256> decodeOnly{};
    // decode[set][ch]: byte value + 1, or 0 when the set does not hold the character.
    std::array<std::array<std::uint16_t, 128>, kShiftSetCount> decode{};
    std::array<std::uint32_t, 256> crc{};
};

CodeTables BuildTables() {
    CodeTables t;
    for (const ShiftRun& run : kShiftRuns) {
        for (int c = run.first; c <= run.last; ++c) {
            const auto value = static_cast<std::uint8_t>(run.firstByte + (c - run.first));
            const auto ch = static_cast<char>(c);
            // The added 1 keeps byte 0x00, which is 'A' in the Star set, apart from an empty
            // entry. Byte 0xFF becomes 256, hence the 16-bit entries.
            t.decode[static_cast<int>(run.set)][c] = static_cast<std::uint16_t>(value + 1);
            // A decode-only row gives a second spelling that must not replace the one used for
            // encoding: 0x4B encodes as 'K' in the Equals set, but '.' in the Semicolon set
            // decodes to it too.
            if (run.decodeOnly)
                t.decodeOnly[value] = ch;
            else
                t.encode[value] = ByteCode{run.set, ch};
        }
    }
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t r = i << 24;
        // Works from the top bit down. For i = 1 the bit reaches the top after seven shifts and
        // the eighth brings in the polynomial, so entry 1 is 0x04C11DB7.
        for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ 0x04C11DB7u : r << 1;
        t.crc[i] = r;
    }
    return t;
}

const CodeTables& Tables() {
    static const CodeTables tables = BuildTables();
    return tables;
}

}  // namespace

char AlphabetChar(unsigned value) { return kFrameAlphabet[value & 63u]; }

// A character outside the alphabet reads as 0, just like the first one in it, so callers get no
// sign of the difference.
unsigned AlphabetValue(char c) {
    const auto pos = kFrameAlphabet.find(c);
    return pos == std::string_view::npos ? 0u : static_cast<unsigned>(pos);
}

// Two base-64 digits, high one first: 1906 is 29 * 64 + 50. The field holds at most 4095; larger
// values lose their upper bits.
std::string EncodeLength(unsigned value) {
    return {AlphabetChar((value >> 6) & 63u), AlphabetChar(value & 63u)};
}

unsigned DecodeLength(char high, char low) { return AlphabetValue(high) * 64u + AlphabetValue(low); }

std::uint8_t ToEbcdic(char c) { return kEbcdic[static_cast<unsigned char>(c) & 0x7Fu]; }

std::uint8_t FrameChecksum(std::string_view data) {
    std::uint8_t sum = 0;
    for (char c : data) sum = static_cast<std::uint8_t>(sum ^ ToEbcdic(c));
    return sum;
}

std::uint32_t FrameCrc(std::string_view data) {
    const auto& table = Tables().crc;
    // Starts from all ones, so empty data gives 0xFFFFFFFF. The final complement is left to
    // EncodeCrc.
    std::uint32_t crc = 0xFFFFFFFFu;
    for (char c : data) crc = (crc << 8) ^ table[((crc >> 24) ^ ToEbcdic(c)) & 0xFFu];
    return crc;
}

std::string EncodeCrc(std::uint32_t crc) {
    std::string field;
    // Five characters take the upper 30 bits, complemented, six at a time. The last two bits go to
    // the top of a sixth character whose lower four bits are ones. A CRC of 0xFFFFFFFF gives the
    // alphabet values 0, 0, 0, 0, 0, 15.
    for (int shift = 26; shift >= 2; shift -= 6) field += AlphabetChar(63u - ((crc >> shift) & 63u));
    field += AlphabetChar(63u - ((crc & 3u) << 4));
    return field;
}

std::string BuildFrameBody(std::string_view data, bool useCrc) {
    const auto n = static_cast<unsigned>(data.size());
    // The check covers the data but not the length. A checksum is cut to its low six bits to fit
    // one character.
    std::string body = useCrc ? EncodeCrc(FrameCrc(data)) : std::string(1, AlphabetChar(FrameChecksum(data)));
    body += EncodeLength(n);
    body += data;
    return body;
}

bool CheckFrameBody(std::string_view text, bool useCrc, std::string_view& data) {
    // Six CRC characters or one checksum character, then two for the length.
    const std::size_t header = useCrc ? 8 : 3;
    if (text.size() < header) return false;
    const unsigned n = DecodeLength(text[header - 2], text[header - 1]);
    // The length must match exactly, so the caller has to pass the body without anything after it.
    // From here on data is set, even if the check then fails, and it points into the caller's
    // text.
    if (text.size() != header + n) return false;
    data = text.substr(header);
    if (useCrc) return text.substr(0, 6) == EncodeCrc(FrameCrc(data));
    return text[0] == AlphabetChar(FrameChecksum(data));
}

// The Star set has no 'z', so this pair cannot come from encoding file bytes.
bool IsEndOfFileData(std::string_view data) { return data == "*z"; }

char ShiftCharOf(ShiftSet set) { return kShiftChars[static_cast<int>(set)]; }

bool IsShiftChar(char c) { return c == ';' || c == '=' || c == '*' || c == '\''; }

ByteCode EncodeByte(std::uint8_t value) { return Tables().encode[value]; }

char DecodeOnlyChar(std::uint8_t value) { return Tables().decodeOnly[value]; }

// A shift stays in force until the next one, across calls: "*AB" gives a shift, then 0x00, then
// 0x01. On a shift value is left alone; on a character the set lacks it becomes 0, so the returned
// step has to be looked at first.
DecodeStep DecodeChar(DataDecoder& decoder, char ch, std::uint8_t& value) {
    for (int s = 0; s < kShiftSetCount; ++s) {
        if (kShiftChars[s] == ch) {
            decoder.inForce = static_cast<ShiftSet>(s);
            return DecodeStep::Shift;
        }
    }
    const auto code = static_cast<unsigned char>(ch);
    const std::uint16_t entry = code < 128 ? Tables().decode[static_cast<int>(decoder.inForce)][code] : 0;
    value = entry ? static_cast<std::uint8_t>(entry - 1) : 0;
    return entry ? DecodeStep::Byte : DecodeStep::NotInSet;
}

}  // namespace hostsim
