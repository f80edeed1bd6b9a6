// Frame fields and check values: the header alphabet, sequence, length field,
// checksum and CRC, and the frame operations of the transfer loops.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>

namespace tavro {

constexpr char kFrameAlphabet[] = "abcdefghijklmnopqrstuvwxyz&-.,:+ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
constexpr uint16_t kFrameBufferSize = 2000;

// The frames the host shows, each known by its letter at the start of the top row.
enum class FrameType : char {
    None = 0,
    Data = 'A',       // a download frame
    Prompt = 'B',     // ready for the next upload frame
    Closing = 'C',    // the first and the closing screen
    Rejected = '<',   // the upload frame just typed was refused
};

// The frame type that a top-row letter stands for; None for any other letter.
constexpr FrameType FrameTypeOf(uint8_t letter) {
    for (FrameType type : {FrameType::Data, FrameType::Prompt, FrameType::Closing, FrameType::Rejected})
        if (letter == static_cast<uint8_t>(type)) return type;
    return FrameType::None;
}

struct TransferState;

// Position of a character in the alphabet; 0 for one outside it.
uint8_t AlphabetValue(uint8_t ch);
inline uint8_t AlphabetChar(unsigned value) { return static_cast<uint8_t>(kFrameAlphabet[value & 63]); }

void AdvanceSequence(TransferState& transfer);
void StepBackSequence(TransferState& transfer);

void EncodeLength(uint16_t value, uint8_t* out);   // two characters
uint16_t DecodeLength(uint8_t first, uint8_t second);

// EBCDIC code of a screen character, as the host holds it.
uint8_t EbcdicOf(uint8_t ch);

uint8_t FrameChecksum(const uint8_t* chars, size_t count);
uint32_t FrameCrc(const uint8_t* chars, size_t count);
// CRC-32/MPEG-2 of raw bytes, the computation under FrameCrc.
uint32_t Crc32Mpeg2(const uint8_t* bytes, size_t count);
void EncodeCrc(uint32_t crc, uint8_t* out);   // six characters

// Data characters of the send-file that no frame has carried yet: what was cut off a
// rejected frame made smaller (ADAPTIVE=).  They begin with a shift character, as the
// data of every frame do, and come before the file's next bytes.  They never outgrow
// the data of one frame.
struct HeldData {
    uint8_t chars[kFrameBufferSize];
    uint16_t count = 0;
};

// Builds the next upload frame in buffer for the mode in force: the held characters
// first, then the send-file's next bytes.  capacity: in, the frame size; out, the frame
// length.  Returns the file bytes the frame carries.
uint16_t BuildUploadFrame(const TransferState& transfer, HeldData& held, std::FILE* stream, uint8_t* buffer,
                          uint16_t& capacity);
// Makes the frame in buffer (length characters, carrying consumed bytes) fit capacity,
// as BuildUploadFrame would have: the data characters past it go to the front of held.
// length: in and out.  Returns the file bytes the frame carries now.
uint16_t CutUploadFrame(const TransferState& transfer, HeldData& held, uint8_t* buffer, uint16_t& length,
                        uint16_t capacity, uint16_t consumed);

// A download frame on the host screen cells, judged in one pass over its data: whether
// its check field matches them (a length field that names more characters than the
// screen holds after the header does not), and whether the data that StoreDownloadFrame
// would store are all characters of the shift sets (FileDataDecodable; the end-of-file
// data "*z" are).
struct FrameJudgement {
    bool checkMatches;
    bool decodable;
};

FrameJudgement JudgeDownloadFrame(const TransferState& transfer, const uint8_t* cells);
bool CheckDownloadFrame(const TransferState& transfer, const uint8_t* cells);   // checkMatches alone
// Whether the download frame on the cells carries a CRC: in checksum mode cell 5 is
// the first data character, always a shift character; in CRC mode it lies within
// the CRC field, drawn from the frame alphabet.
bool DownloadFrameHasCrc(const uint8_t* cells);
// The header of the download frame on the cells: its first data cell and where the
// host's painting of it will stop (the cell after the last data character that the
// length field names, at most the screen's end).  While the checking method
// is not known (`methodKnown` false: the transfer's first frame, which it is sensed
// from), the header is read as the frame shows it, and its first data cell is the
// later one of the two methods, so that both are painted.
struct DownloadHeader {
    uint16_t dataCell;
    uint16_t end;
};
DownloadHeader ReadDownloadHeader(const TransferState& transfer, const uint8_t* cells, bool methodKnown);
// Whether the frame on the cells is the end-of-file frame, its data "*z".
bool IsEndOfFileFrame(const TransferState& transfer, const uint8_t* cells);
// Writes the frame's data to the stream; returns the bytes written (0 for "*z").
uint16_t StoreDownloadFrame(TransferState& transfer, std::FILE* stream, const uint8_t* cells);

}  // namespace tavro
