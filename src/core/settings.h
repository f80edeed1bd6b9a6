// Settings: the one configuration record of a run, and the key sequences it holds.
// Every field starts at its built-in default; KEYWORD=value texts change it.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavro {

constexpr size_t kKeyRoom = 80;

// A counted byte sequence sent to the converter for one key; zero bytes allowed.
struct KeySequence {
    uint16_t count = 0;
    std::array<uint8_t, kKeyRoom> bytes{};
};

enum class PortKind : uint8_t { Local, Int14, Nasi };

// The error-check method of the upload and download frames: ERRORCHECK=, what the
// first upload sensed, and the SETTINGS box's "Err-check".
enum ErrorCheck : uint8_t { kCheckAuto = 0, kChecksum = 1, kCrc = 2 };

// Room of the fixed texts.  PC-side paths get Linux room; host-side texts keep 79.
constexpr size_t kTextRoom = 79;
constexpr size_t kPathRoom = 4095;
constexpr int kMaxCompletionStrings = 10;
// The terminal types the converter can be set to (term/terminal_types.h has a row
// for each); kTermTypeAuto: TERMTYPE=AUTO, the type learned from the converter's
// output (RunState).
enum TermType : uint8_t { kTermTypeAuto = 0, kFtterm = 1, kVt100 = 2, kAnsi = 3, kTv950 = 4, kHydra = 5 };
constexpr size_t kCompletionRoom = 20;

// A numeric setting's range and its built-in default, written here once: the
// Settings' initialisers, the keyword rules and --help read them.  A default
// outside the range means "not given" or "off".
struct NumberRange {
    int32_t low;
    int32_t high;
    int32_t byDefault;
};

inline constexpr NumberRange kPacingRange{1, 2000, 50};
inline constexpr NumberRange kBlockSizeRange{200, 1914, 1914};
inline constexpr NumberRange kFrameDelayRange{0, 50, 0};            // ticks
inline constexpr NumberRange kPortRange{1, 8, 0};                   // 0 = not given
inline constexpr NumberRange kIrqRange{0, 15, 0};                   // 0 = the port's standard interrupt line
inline constexpr NumberRange kTimeoutSecondsRange{5, 150, 20};
inline constexpr NumberRange kTimeoutRetriesRange{1, 10, 3};
inline constexpr NumberRange kPauseRange{0, 1000, 3};
inline constexpr NumberRange kCrlfStripRange{20, 200, 0};           // 0 = off
inline constexpr NumberRange kCompletionCountRange{0, kMaxCompletionStrings, 0};
inline constexpr NumberRange kFrameTimeoutRange{5, 3600, 0};        // or 0, no limit
inline constexpr NumberRange kMaxRetriesRange{0, 9999, 20};         // 0 = no limit
inline constexpr NumberRange kTraceLimitRange{0, 65535, 256};       // megabytes, 0 = no limit
inline constexpr NumberRange kLinesRange{1, 32, 1};

struct Settings {
    std::string sendCommand = "IND$FILE PTP";
    std::string receiveCommand = "IND$FILE GTP";
    ErrorCheck errorCheck = kCheckAuto;
    uint16_t pacing = kPacingRange.byDefault;
    uint16_t blockSize = kBlockSizeRange.byDefault;
    uint16_t frameDelay = kFrameDelayRange.byDefault;   // ticks
    TermType termType = kVt100;
    KeySequence enterKey{1, {0x0D}};
    KeySequence rightKey{3, {0x1B, 0x5B, 0x43}};
    KeySequence resetKey{1, {0x12}};
    KeySequence redisplayKey{2, {0x1B, 0x72}};
    KeySequence cancelKey{2, {0x1B, 0x32}};
    KeySequence preamble, pr2amble, midamble, postamble;
    uint8_t portNumber = kPortRange.byDefault;
    uint16_t portAddress = 0;        // 0 = the port's standard address
    uint8_t portIrq = kIrqRange.byDefault;
    uint16_t baudDivisor = 12;       // of 115200: 9600 baud
    bool baudGiven = false;
    uint8_t dataBitsCode = 3;        // 2 seven bits, 3 eight bits
    uint8_t parityCode = 0;          // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t stopBitsCode = 0;        // 0 one, 1 two
    bool bitsGiven = false;
    PortKind portKind = PortKind::Local;
    bool ps2Ports = false;
    std::string journalFile;         // empty = no journal
    std::string traceFile;           // empty = no trace
    bool xclockEnabled = false;
    uint16_t xclockCell = 0;
    uint8_t xclockChar = 0;
    uint16_t timeoutSeconds = kTimeoutSecondsRange.byDefault;
    uint16_t timeoutRetries = kTimeoutRetriesRange.byDefault;
    std::string hostOptions;
    uint16_t pauseSeconds = kPauseRange.byDefault;
    bool monochrome = false;
    bool crlfStrip = false;
    uint16_t crlfStripColumn = kCrlfStripRange.byDefault;
    bool watch = false;
    int16_t successCode = 0;
    int16_t errorCode = 1;
    bool statusJump = false;
    bool statusZap = false;
    bool ignoreBell = false;
    bool noChecking = false;
    // While completionCount is 0 the completion test looks for the first two
    // (built-in) texts; the first COMPLETE= replaces them, so only given texts count.
    std::array<std::string, kMaxCompletionStrings> completionStrings{"COMPLETE", "INW0001I"};
    int completionCount = kCompletionCountRange.byDefault;
    std::string device;              // DEVICE=: serial device path, or NASI/NCSI circuit list
    // FRAMETIMEOUT=: seconds a wait may go without a new frame however busy the
    // line; 0 means no limit.  Until it is given, it follows TIMEOUT=.
    uint16_t frameTimeoutSeconds = kFrameTimeoutRange.byDefault;
    bool frameTimeoutGiven = false;
    uint16_t maxRetries = kMaxRetriesRange.byDefault;   // MAXRETRIES=: retries of one frame in a row
    uint16_t traceLimitMegabytes = kTraceLimitRange.byDefault;   // TRACELIMIT=: what a run may add to the trace
    // ADAPTIVE=: upload frames shrink after a rejection and grow back to blockSize; the
    // waits between jobs end once the host's screen is back and quiet
    bool adaptiveFrames = false;
    // RETURNCODES='s third value: the exit code of a batch in which some jobs succeeded
    // and some failed.  Until it is given, such a batch ends with errorCode.
    int16_t partialCode = 1;
    bool partialCodeGiven = false;
    bool continueOnError = false;    // ONERROR=CONTINUE: a batch job's own failure ends only that job
    std::string rerunFile;           // RERUN=: where the jobs that failed or never ran are written; empty = nowhere
    uint8_t lines = kLinesRange.byDefault;   // LINES=: transfers at once, each on a line of DEVICE= of its own
};

// Seconds a wait may go without recognising a frame, 0 for no limit: FRAMETIMEOUT=,
// or by default TIMEOUT= seconds times (its retries + 2), longer than the silence
// rule can take.
uint32_t FrameTimeoutSeconds(const Settings& settings);

}  // namespace tavro
