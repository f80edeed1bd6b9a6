// File data code: every byte value crosses the host screen as printable characters
// of four shift sets, each chosen by its shift character.
#pragma once
#include <cstdint>
#include <cstdio>

// Shift set indices, in the order of their shift characters.
enum ShiftSet : uint8_t { kSetSemicolon, kSetEquals, kSetStar, kSetQuote, kShiftSetCount };

constexpr uint8_t kShiftChars[kShiftSetCount] = {';', '=', '*', '\''};

bool IsShiftChar(uint8_t ch);

// How the encoder writes one byte value.
struct ByteCode {
    ShiftSet set;
    uint8_t ch;
};

ByteCode EncodingOf(uint8_t byte);
// The byte a character stands for in a set; 0x00 for a character the set lacks.
uint8_t DecodingOf(ShiftSet set, uint8_t ch);

// Fills out with the data characters of one frame.  capacity: in, the room in
// characters (the last byte may run one over); out, the characters written.
// Returns the file bytes consumed; 0 means the characters are the end-of-file data "*z".
uint16_t EncodeFileData(std::FILE* stream, uint8_t* out, uint16_t& capacity);

// Decodes count data characters into the stream; returns the bytes written.
uint16_t DecodeFileData(std::FILE* stream, const uint8_t* chars, uint16_t count);

// The decoder's set in force and DELETE= count, as at the start of a transfer.
struct FileDecoder {
    ShiftSet inForce;
    uint16_t lineCount;
};

extern FileDecoder fileDecoder;

void ResetFileDecoder();
