// Settings: the one configuration record of a run, and the key sequences it holds.
#pragma once
#include <array>
#include <cstdint>
#include <string>

// A counted byte sequence sent to the converter for one key; zero bytes allowed.
struct KeySequence {
    uint16_t count = 0;
    std::array<uint8_t, 80> bytes{};
};

enum class PortKind : uint8_t { Local, Int14, Nasi };

// Room of the fixed texts.  PC-side paths get Linux room; host-side texts keep 79.
constexpr size_t kTextRoom = 79;
constexpr size_t kPathRoom = 4095;
constexpr int kMaxCompletionStrings = 10;
constexpr size_t kCompletionRoom = 20;

struct Settings {
    std::string sendCommand;
    std::string receiveCommand;
    uint8_t errorCheck;          // 0 auto-detect, 1 checksum, 2 CRC
    uint16_t pacing;
    uint16_t blockSize;
    uint16_t frameDelay;         // ticks
    uint8_t termType;            // 1 FTTERM/3101, 2 VT100, 3 ANSI, 4 TV950/PC3270, 5 HYDRA/PCCR
    KeySequence enterKey, rightKey, resetKey, redisplayKey, cancelKey;
    KeySequence preamble, pr2amble, midamble, postamble;
    uint8_t portNumber;          // 1..8, 0 = not given
    uint16_t portAddress;
    uint8_t portIrq;
    uint16_t baudDivisor;
    bool baudGiven;
    uint8_t dataBitsCode, parityCode, stopBitsCode;
    bool bitsGiven;
    PortKind portKind;
    bool ps2Ports;
    std::string journalFile;
    std::string traceFile;
    bool xclockEnabled;
    uint16_t xclockCell;
    uint8_t xclockChar;
    uint16_t timeoutSeconds, timeoutRetries;
    std::string hostOptions;
    uint16_t pauseSeconds;
    bool monochrome;
    bool crlfStrip;
    uint16_t crlfStripColumn;
    bool watch;
    int16_t successCode, errorCode;
    bool statusJump, statusZap, ignoreBell, noChecking;
    std::array<std::string, kMaxCompletionStrings> completionStrings;
    int completionCount;         // strings given by COMPLETE=; 0 = the two built-in ones
    std::string device;          // DEVICE=: serial device path, or NASI/NCSI circuit list
};

extern Settings settings;

// Puts every field back to its built-in default.
void ResetSettings();
