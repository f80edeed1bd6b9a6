// File data code: every byte value crosses the host screen as printable characters
// of four shift sets, each chosen by its shift character.
#pragma once
#include <array>
#include <cstdint>
#include <cstdio>

namespace tavro {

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

// Judging data characters before any is stored: each must be a shift character or a
// character of the set in force at its place, from the decoder's set in force on.
// Data that fail would be stored with 0x00 for bytes the host never sent.  A judgement
// changes no decoder state.  Inline, so that a check computation judges in its own pass.
struct DataJudge {
    const uint8_t* lacks;   // 1 for each character that the set in force lacks
    uint8_t lacking;        // not 0 once a character was lacking
};

// For each character, the lacks row of the set it brings in force; nullptr for a
// character that is no shift character.
extern const std::array<const uint8_t*, 256> kLacksAfter;


// No branch on the characters: the row follows each shift character by a select.
inline void JudgeDataChar(DataJudge& judge, uint8_t ch) {
    judge.lacking |= judge.lacks[ch];
    const uint8_t* after = kLacksAfter[ch];
    judge.lacks = after ? after : judge.lacks;
}

// The decoder's set in force and DELETE= count, as at the start of a transfer, with
// the DELETE= rule it counts for.
struct FileDecoder {
    ShiftSet inForce = kSetEquals;
    uint16_t lineCount = 0;
    bool strip = false;         // DELETE=: every stripColumn-th character of a line is dropped
    uint16_t stripColumn = 0;
};

DataJudge StartDataJudge(const FileDecoder& decoder);
bool FileDataDecodable(const FileDecoder& decoder, const uint8_t* chars, uint16_t count);

// Fills out with the data characters of one frame.  capacity: in, the room in
// characters (the last byte may run one over); out, the characters written.
// Returns the file bytes consumed; 0 means the characters are the end-of-file data "*z".
// A read error stops the frame where it happened; the caller finds the stream's
// error indicator set.
uint16_t EncodeFileData(std::FILE* stream, uint8_t* out, uint16_t& capacity);

// Decodes count data characters into the stream; returns the bytes written.  The
// download loop stores only data judged decodable, so no byte comes from a character
// that the set in force lacks.  A write error stops the decoding; the caller finds
// the stream's error indicator set.
uint16_t DecodeFileData(FileDecoder& decoder, std::FILE* stream, const uint8_t* chars, uint16_t count);

}  // namespace tavro
