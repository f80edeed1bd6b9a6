// The host's side of the frame code: header alphabet, length field, EBCDIC codes, checksum,
// CRC, and the four shift sets that carry file bytes as printable characters.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hostsim {

inline constexpr std::string_view kFrameAlphabet =
    "abcdefghijklmnopqrstuvwxyz&-.,:+ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

char AlphabetChar(unsigned value);          // value taken modulo 64
unsigned AlphabetValue(char c);             // 0 for a character outside the alphabet

std::string EncodeLength(unsigned value);   // two characters, 12 bits
unsigned DecodeLength(char high, char low);

std::uint8_t ToEbcdic(char c);
std::uint8_t FrameChecksum(std::string_view data);
std::uint32_t FrameCrc(std::string_view data);
std::string EncodeCrc(std::uint32_t crc);   // six characters

// Check field plus length field plus data: the frame as typed after a prompt (upload) or as
// painted after "A" and the sequence character (download).
std::string BuildFrameBody(std::string_view data, bool useCrc);
// Splits a typed frame; true when the length field matches the text and the check field
// matches the data.
bool CheckFrameBody(std::string_view text, bool useCrc, std::string_view& data);
// True for the data of an end-of-file frame.
bool IsEndOfFileData(std::string_view data);

enum class ShiftSet : std::uint8_t { Semicolon, Equals, Star, Quote };

inline constexpr int kShiftSetCount = 4;
char ShiftCharOf(ShiftSet set);
bool IsShiftChar(char c);

struct ByteCode {
    ShiftSet set;
    char ch;
};

// The encoding of a byte value (the set ";" characters marked for decoding only are not used).
ByteCode EncodeByte(std::uint8_t value);
// The set ";" character that also decodes to this value when it is one of the twelve marked
// for decoding only; 0 otherwise.
char DecodeOnlyChar(std::uint8_t value);

struct DataDecoder {
    ShiftSet inForce = ShiftSet::Equals;
};

enum class DecodeStep : std::uint8_t { Shift, Byte, NotInSet };

// One data character: a shift character changes the set, another gives a byte (0x00 when the
// set in force does not hold it).
DecodeStep DecodeChar(DataDecoder& decoder, char ch, std::uint8_t& value);

}  // namespace hostsim
