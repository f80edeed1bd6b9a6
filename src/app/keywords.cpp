#include "app/keywords.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

#include "app/key_sequence.h"
#include "console/status_screen.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/trace.h"
#include "console/console.h"
#include "port/port_driver.h"
#include "term/host_screen.h"
#include "term/terminal_types.h"

namespace {

// ---- Reading values -------------------------------------------------------------

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (Upper(text[i]) != Upper(prefix[i])) return false;
    return true;
}

// Leading white space, an optional sign, decimal digits; stops at anything else.
// No digits give 0.  The value wraps like the machine word it is kept in.
int32_t ReadNumber(std::string_view value, size_t& at) {
    while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at]))) ++at;
    bool negative = false;
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) negative = value[at++] == '-';
    uint32_t number = 0;
    while (at < value.size() && value[at] >= '0' && value[at] <= '9')
        number = number * 10 + static_cast<uint32_t>(value[at++] - '0');
    return static_cast<int32_t>(negative ? 0u - number : number);
}

int32_t ReadNumber(std::string_view value) {
    size_t at = 0;
    return ReadNumber(value, at);
}

// Moves past the first comma of the rest of the value, or to its end.
void SkipPastComma(std::string_view value, size_t& at) {
    size_t comma = value.find(',', at);
    at = comma == std::string_view::npos ? value.size() : comma + 1;
}

// Negative numbers read as their 16-bit unsigned form: larger than every limit.
uint16_t Clamp16(int32_t number, uint16_t low, uint16_t high) {
    auto n = static_cast<uint16_t>(number);
    return n < low ? low : n > high ? high : n;
}

bool YesFlag(std::string_view value) { return !value.empty() && Upper(value[0]) == 'Y'; }

char CharAt(std::string_view value, size_t at) { return at < value.size() ? value[at] : '\0'; }

// ---- Handlers shared by several keywords ----------------------------------------

template <std::string Settings::*field, size_t room>
void ApplyText(std::string_view value, const KeywordUse& use) {
    StoreText(use.settings.*field, value, room, use.keyword);
}

template <bool Settings::*field>
void ApplyFlag(std::string_view value, const KeywordUse& use) {
    if (YesFlag(value)) use.settings.*field = true;
}

template <KeySequence Settings::*field>
void ApplyKey(std::string_view value, const KeywordUse& use) {
    use.settings.*field = ParseKeySequence(value, use.lineNumber, use.keyword);
}

void ApplyNothing(std::string_view, const KeywordUse&) {}

// ---- One handler a setting ------------------------------------------------------

void ApplySend(std::string_view value, const KeywordUse& use) {
    if (value.empty()) FatalError("Option SEN= cannot be empty.");
    StoreText(use.settings.sendCommand, value, kTextRoom, use.keyword);
}

void ApplyReceive(std::string_view value, const KeywordUse& use) {
    if (value.empty()) FatalError("Option REC= cannot be empty.");
    StoreText(use.settings.receiveCommand, value, kTextRoom, use.keyword);
}

struct Choice {
    std::string_view prefix;
    uint8_t code;
};

constexpr std::array<Choice, 3> kErrorCheckChoices{{{"CH", 1}, {"CR", 2}, {"AU", 0}}};

template <size_t n>
void ApplyChoice(std::string_view value, const std::array<Choice, n>& choices, uint8_t& field) {
    for (const Choice& choice : choices)
        if (StartsWithNoCase(value, choice.prefix)) {
            field = choice.code;
            return;
        }
}

void ApplyErrorCheck(std::string_view value, const KeywordUse& use) {
    ApplyChoice(value, kErrorCheckChoices, use.settings.errorCheck);
}

// Blanks after a device path are a slip of hand editing, never part of the name.
void ApplyDevice(std::string_view value, const KeywordUse& use) {
    size_t end = value.find_last_not_of(' ');
    StoreText(use.settings.device, value.substr(0, end == std::string_view::npos ? 0 : end + 1), kPathRoom, use.keyword);
}

void ApplyTermType(std::string_view value, const KeywordUse& use) {
    for (const TerminalType& type : TerminalTypes())
        for (std::string_view choice : type.choices)
            if (!choice.empty() && StartsWithNoCase(value, choice)) {
                use.settings.termType = type.code;
                return;
            }
}

void ApplyPacing(std::string_view value, const KeywordUse& use) {
    use.settings.pacing = Clamp16(ReadNumber(value), 1, 2000);
}

void ApplyBlockSize(std::string_view value, const KeywordUse& use) {
    use.settings.blockSize = Clamp16(ReadNumber(value), 200, 1914);
}

void ApplyFrameDelay(std::string_view value, const KeywordUse& use) {
    use.settings.frameDelay = Clamp16(ReadNumber(value), 0, 50);
}

void ApplyRequiredKey(KeySequence& field, std::string_view value, const KeywordUse& use,
                      const char* emptyMessage) {
    KeySequence key = ParseKeySequence(value, use.lineNumber, use.keyword);
    if (key.count == 0) FatalError(emptyMessage);
    field = key;
}

void ApplyEnter(std::string_view value, const KeywordUse& use) {
    ApplyRequiredKey(use.settings.enterKey, value, use, "Option ENT= cannot be empty.");
}

void ApplyRight(std::string_view value, const KeywordUse& use) {
    ApplyRequiredKey(use.settings.rightKey, value, use, "Option RHT= cannot be empty.");
}

void ApplyPort(std::string_view value, const KeywordUse& use) {
    auto port = static_cast<uint8_t>(ReadNumber(value));
    use.settings.portNumber = port < 1 ? 1 : port > 8 ? 8 : port;
}

// Hexadecimal digits from the start, no prefix: 0x2F8 reads as 0.
void ApplyAddress(std::string_view value, const KeywordUse& use) {
    uint16_t address = 0;
    for (char c : value) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : Upper(c) - 'A' + 10;
        address = static_cast<uint16_t>(address * 16 + digit);
    }
    use.settings.portAddress = address;
}

void ApplyIrq(std::string_view value, const KeywordUse& use) {
    auto irq = static_cast<uint8_t>(ReadNumber(value));
    use.settings.portIrq = irq > 15 ? 15 : irq;
}

struct BaudRate {
    int32_t leadingDigits;   // the first two characters of the value
    uint16_t divisor;        // of the 115200-baud clock
};

constexpr std::array<BaudRate, 8> kBaudRates{
    {{11, 1}, {12, 96}, {19, 6}, {24, 48}, {38, 3}, {48, 24}, {57, 2}, {96, 12}}};

void ApplyBaud(std::string_view value, const KeywordUse& use) {
    use.settings.baudGiven = true;
    int32_t leading = ReadNumber(value.substr(0, 2));
    for (const BaudRate& rate : kBaudRates)
        if (rate.leadingDigits == leading) {
            use.settings.baudDivisor = rate.divisor;
            return;
        }
    FatalError("Illegal baud rate specified.");
}

void ApplyBits(std::string_view value, const KeywordUse& use) {
    use.settings.bitsGiven = true;
    use.settings.dataBitsCode = CharAt(value, 0) == '7' ? 2 : 3;
    switch (Upper(CharAt(value, 1))) {
        case 'O': use.settings.parityCode = 1; break;
        case 'E': use.settings.parityCode = 2; break;
        case 'M': use.settings.parityCode = 3; break;
        case 'S': use.settings.parityCode = 4; break;
        default: use.settings.parityCode = 0; break;
    }
    use.settings.stopBitsCode = CharAt(value, 2) == '2' ? 1 : 0;
}

void ApplyNetwork(std::string_view value, const KeywordUse& use) {
    char letter = Upper(CharAt(value, 0));
    for (const NetworkDriver& network : NetworkDrivers())
        if (network.letter != 0 && network.letter == letter) {
            use.settings.portKind = network.kind;
        }
}

void ApplyXclock(std::string_view value, const KeywordUse& use) {
    size_t at = 0;
    int64_t row = int64_t{ReadNumber(value, at)} - 1;
    SkipPastComma(value, at);
    int64_t column = int64_t{ReadNumber(value, at)} - 1;
    SkipPastComma(value, at);
    char scan = CharAt(value, at);
    if (scan == ' ') FatalError("The XCLOCK scan character may not be a SPACE.");
    int64_t cell = 80 * row + column;
    if (cell < 0 || cell > 1999) FatalError("Illegal XCLOCK position.");
    use.settings.xclockCell = static_cast<uint16_t>(cell);
    use.settings.xclockChar = static_cast<uint8_t>(scan);
    use.settings.xclockEnabled = true;
}

void ApplyTimeout(std::string_view value, const KeywordUse& use) {
    size_t at = 0;
    use.settings.timeoutSeconds = Clamp16(ReadNumber(value, at), 5, 150);
    SkipPastComma(value, at);
    use.settings.timeoutRetries = Clamp16(ReadNumber(value, at), 1, 10);
}

// A negative pause reads as its 16-bit form, so it becomes the longest pause.
void ApplyPause(std::string_view value, const KeywordUse& use) {
    use.settings.pauseSeconds = Clamp16(ReadNumber(value), 0, 1000);
}

void ApplyVideo(std::string_view value, const KeywordUse& use) {
    if (Upper(CharAt(value, 0)) == 'B') {
        use.settings.monochrome = true;
        ConsoleUseMonochrome(true);
        ShowBanner();
    } else {
        use.settings.monochrome = false;
        ConsoleUseMonochrome(false);
    }
}

void ApplyDelete(std::string_view value, const KeywordUse& use) {
    use.settings.crlfStrip = true;
    auto column = static_cast<uint16_t>(ReadNumber(value));
    if (column < 20 || column > 200) FatalError("Illegal CRLF strip position.");
    use.settings.crlfStripColumn = column;
}

// No value clears the flag, so WATCH=N after WATCH=Y leaves the mirror on.
void ApplyWatch(std::string_view value, const KeywordUse& use) {
    if (!YesFlag(value)) return;
    use.settings.watch = true;
    StartMirror(use.terminal);
}

void ApplyReturnCodes(std::string_view value, const KeywordUse& use) {
    size_t at = 0;
    use.settings.successCode = static_cast<int16_t>(ReadNumber(value, at));
    SkipPastComma(value, at);
    use.settings.errorCode = static_cast<int16_t>(ReadNumber(value, at));
}

void ApplyNoChecking(std::string_view value, const KeywordUse& use) {
    if (!YesFlag(value)) return;
    if (use.settings.errorCheck == 0) FatalError("Must first specify ERR=CHK or ERR=CRC before NOCHECKING=Y");
    use.settings.noChecking = true;
}

void ApplyComplete(std::string_view value, const KeywordUse& use) {
    if (use.settings.completionCount == kMaxCompletionStrings) FatalError(" Too many COMPLETE strings specified!");
    if (value.size() > kCompletionRoom) FatalError(" Completion String more than 20 chars. ");
    use.settings.completionStrings[static_cast<size_t>(use.settings.completionCount++)] = std::string(value);
}

// A number sets the limit (0 for none); a value beginning with A goes back to the
// limit that follows TIMEOUT=.
void ApplyFrameTimeout(std::string_view value, const KeywordUse& use) {
    size_t at = 0;
    while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at]))) ++at;
    if (Upper(CharAt(value, at)) == 'A') {
        use.settings.frameTimeoutGiven = false;
        return;
    }
    uint16_t seconds = Clamp16(ReadNumber(value), 0, 3600);
    use.settings.frameTimeoutSeconds = seconds == 0 ? 0 : std::max<uint16_t>(seconds, 5);
    use.settings.frameTimeoutGiven = true;
}

void ApplyMaxRetries(std::string_view value, const KeywordUse& use) {
    use.settings.maxRetries = Clamp16(ReadNumber(value), 0, 9999);
}

// Clamped, not wrapped: 70000 megabytes is a large limit, not a small one.
// A negative value counts as larger than every limit, as elsewhere.
void ApplyTraceLimit(std::string_view value, const KeywordUse& use) {
    int32_t megabytes = ReadNumber(value);
    use.settings.traceLimitMegabytes = megabytes < 0 || megabytes > 65535 ? 65535 : static_cast<uint16_t>(megabytes);
}

// ---- Summaries for --help -------------------------------------------------------

constexpr std::string_view kSend = "host command for an upload (default IND$FILE PTP)";
constexpr std::string_view kReceive = "host command for a download (default IND$FILE GTP)";
constexpr std::string_view kErrorCheck = "error checking: CHK, CRC or AUTO (default AUTO)";
constexpr std::string_view kPacing = "characters typed ahead of the echo, 1..2000 (default 50)";
constexpr std::string_view kBlockSize = "frame size, 200..1914 (default 1914)";
constexpr std::string_view kFrameDelay = "ticks to wait at frame steps, 0..50 (default 0)";
constexpr std::string_view kTermType = "terminal: FTTERM, VT100, ANSI, TV950, HYDRA (default VT100)";
constexpr std::string_view kEnter = "key definition of ENTER (default ^M)";
constexpr std::string_view kRight = "key definition of cursor right (default ^[[C)";
constexpr std::string_view kReset = "key definition of RESET (default ^R)";
constexpr std::string_view kRedisplay = "key definition of REDISPLAY (default ^[r)";
constexpr std::string_view kCancel = "key definition sent to cancel a transfer (default ^[2)";
constexpr std::string_view kPreamble = "keys sent before the first transfer (default none)";
constexpr std::string_view kPr2amble = "keys sent after the host command (default none)";
constexpr std::string_view kMidamble = "keys sent before each later transfer (default none)";
constexpr std::string_view kPostamble = "keys sent at the end of the run (default none)";
constexpr std::string_view kPort = "serial port 1..8, /dev/ttyS<n-1> without DEVICE=";
constexpr std::string_view kAddress = "port address in hexadecimal (default: standard)";
constexpr std::string_view kIrq = "interrupt line 0..15 (default: standard)";
constexpr std::string_view kBaud = "speed: 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200";
constexpr std::string_view kBits = "data bits, parity, stop bits, e.g. 8N1 or 7E1";
constexpr std::string_view kNetwork = "port driver: LOCAL, INT14 or NASI (default LOCAL)";
constexpr std::string_view kPs2 = "Y: PS/2 port addresses";
constexpr std::string_view kLogFile = "journal file, one record per transfer (default none)";
constexpr std::string_view kTraceFile = "trace file of the line traffic (default none)";
constexpr std::string_view kXclock = "row,column,character of the host's busy indicator";
constexpr std::string_view kTimeout = "frame wait in seconds 5..150, retries 1..10 (default 20,3)";
constexpr std::string_view kOptions = "options added to the host command when none are given";
constexpr std::string_view kPause = "seconds to pause at the end, 0..1000 (default 3)";
constexpr std::string_view kVideo = "B: plain (monochrome) attributes";
constexpr std::string_view kDelete = "strip line ends of downloads at column 20..200";
constexpr std::string_view kWatch = "Y: show the host screen instead of the status display";
constexpr std::string_view kSound = "accepted; no effect (the end-of-run tones always sound)";
constexpr std::string_view kStatusLine = "accepted; no effect";
constexpr std::string_view kReturnCodes = "exit codes for success,error (default 0,1)";
constexpr std::string_view kStatusJump = "Y: cursor jumps over the host status line";
constexpr std::string_view kStatusZap = "Y: host status line is cleared";
constexpr std::string_view kIgnoreBell = "Y: ignore the host's bell";
constexpr std::string_view kNoChecking = "Y: ignore download check fields (needs ERRORCHECK=CHK or CRC)";
constexpr std::string_view kComplete = "whole-word completion text, up to 10 (COMPLETE, INW0001I)";
constexpr std::string_view kDevice = "serial device path, or NASI circuits host:port,...";
constexpr std::string_view kFrameTimeout = "seconds without a new frame, 0 or 5..3600 (default AUTO)";
constexpr std::string_view kMaxRetries = "retries of one frame in a row, 0..9999, 0 none (default 20)";
constexpr std::string_view kTraceLimit = "MB a run may add to the trace, 0 = no limit (default 256)";

}  // namespace

constexpr std::array<KeywordEntry, kKeywordCount> keywordTable{{
    {"SEND=", ApplySend, kSend},
    {"RECEIVE=", ApplyReceive, kReceive},
    {"ERRORCHECK=", ApplyErrorCheck, kErrorCheck},
    {"BUFFERSIZE=", ApplyPacing, kPacing},
    {"TYPEAHEAD=", ApplyPacing, kPacing},
    {"KEYBOARDBUFFER=", ApplyPacing, kPacing},
    {"PACING=", ApplyPacing, kPacing},
    {"BLK=", ApplyBlockSize, kBlockSize},
    {"BLOCKSIZE=", ApplyBlockSize, kBlockSize},
    {"FRAMESIZE=", ApplyBlockSize, kBlockSize},
    {"DLY=", ApplyFrameDelay, kFrameDelay},
    {"FRAMEDELAY=", ApplyFrameDelay, kFrameDelay},
    {"TRM=", ApplyTermType, kTermType},
    {"TERMTYPE=", ApplyTermType, kTermType},
    {"ENTER=", ApplyEnter, kEnter},
    {"RHT=", ApplyRight, kRight},
    {"RIGHT=", ApplyRight, kRight},
    {"RST=", ApplyKey<&Settings::resetKey>, kReset},
    {"RESET=", ApplyKey<&Settings::resetKey>, kReset},
    {"TRY=", ApplyKey<&Settings::redisplayKey>, kRedisplay},
    {"RETRY=", ApplyKey<&Settings::redisplayKey>, kRedisplay},
    {"REDISPLAY=", ApplyKey<&Settings::redisplayKey>, kRedisplay},
    {"CANCEL=", ApplyKey<&Settings::cancelKey>, kCancel},
    {"PREAMBLE=", ApplyKey<&Settings::preamble>, kPreamble},
    {"PR2AMBLE=", ApplyKey<&Settings::pr2amble>, kPr2amble},
    {"MIDAMBLE=", ApplyKey<&Settings::midamble>, kMidamble},
    {"PST=", ApplyKey<&Settings::postamble>, kPostamble},
    {"POSTAMBLE=", ApplyKey<&Settings::postamble>, kPostamble},
    {"PRT=", ApplyPort, kPort},
    {"PORT=", ApplyPort, kPort},
    {"COM=", ApplyPort, kPort},
    {"ADR=", ApplyAddress, kAddress},
    {"ADDRESS=", ApplyAddress, kAddress},
    {"IRQ=", ApplyIrq, kIrq},
    {"BDR=", ApplyBaud, kBaud},
    {"BAUD=", ApplyBaud, kBaud},
    {"SPEED=", ApplyBaud, kBaud},
    {"BTS=", ApplyBits, kBits},
    {"BITS=", ApplyBits, kBits},
    {"NETWORK=", ApplyNetwork, kNetwork},
    {"PS2=", ApplyFlag<&Settings::ps2Ports>, kPs2},
    {"LOGFILE=", ApplyText<&Settings::journalFile, kPathRoom>, kLogFile},
    {"TRC=", ApplyText<&Settings::traceFile, kPathRoom>, kTraceFile},
    {"TRACEFILE=", ApplyText<&Settings::traceFile, kPathRoom>, kTraceFile},
    {"CLK=", ApplyXclock, kXclock},
    {"XCLOCK=", ApplyXclock, kXclock},
    {"TMO=", ApplyTimeout, kTimeout},
    {"TIMEOUT=", ApplyTimeout, kTimeout},
    {"OPTIONS=", ApplyText<&Settings::hostOptions, kTextRoom>, kOptions},
    {"PARAMETERS=", ApplyText<&Settings::hostOptions, kTextRoom>, kOptions},
    {"DEFAULTS=", ApplyText<&Settings::hostOptions, kTextRoom>, kOptions},
    {"PAUSE=", ApplyPause, kPause},
    {"VIDEO=", ApplyVideo, kVideo},
    {"DELETE=", ApplyDelete, kDelete},
    {"WATCH=", ApplyWatch, kWatch},
    {"SOUND=", ApplyNothing, kSound},
    {"RET=", ApplyReturnCodes, kReturnCodes},
    {"RETURNCODES=", ApplyReturnCodes, kReturnCodes},
    {"STATUSLINE=", ApplyNothing, kStatusLine},
    {"STATUSJUMP=", ApplyFlag<&Settings::statusJump>, kStatusJump},
    {"STATUSZAP=", ApplyFlag<&Settings::statusZap>, kStatusZap},
    {"IGNOREBELL=", ApplyFlag<&Settings::ignoreBell>, kIgnoreBell},
    {"NOCHECKING=", ApplyNoChecking, kNoChecking},
    {"COMPLETE=", ApplyComplete, kComplete},
    {"DEVICE=", ApplyDevice, kDevice},
    {"FRAMETIMEOUT=", ApplyFrameTimeout, kFrameTimeout},
    {"MAXRETRIES=", ApplyMaxRetries, kMaxRetries},
    {"TRACELIMIT=", ApplyTraceLimit, kTraceLimit},
}};

namespace {

std::string_view NameOf(const KeywordEntry& entry) {
    return entry.keyword.substr(0, entry.keyword.size() - 1);
}

bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

}  // namespace

const KeywordEntry* SelectKeyword(std::string_view name) {
    for (const KeywordEntry& entry : keywordTable)
        if (EqualsNoCase(name, NameOf(entry))) return &entry;
    for (const KeywordEntry& entry : keywordTable)
        if (StartsWithNoCase(NameOf(entry), name)) return &entry;
    return nullptr;
}

void ApplyKeywordLine(const KeywordTarget& target, std::string_view text, bool echo, int lineNumber) {
    size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) < 0x21) ++start;
    std::string_view line = text.substr(start);
    if (line.empty() || line[0] == ';') return;
    size_t equals = line.find('=');
    if (equals == std::string_view::npos) return;
    const KeywordEntry* entry = SelectKeyword(line.substr(0, equals));
    if (!entry)
        FatalError(FormatMessage("Invalid parameter \"%s\" on line %d of parm file.",
                                 std::string(line).c_str(), lineNumber));
    if (echo) {
        TraceNote(line);
        return;
    }
    entry->apply(line.substr(equals + 1), KeywordUse{target.settings, target.terminal, entry->keyword, lineNumber});
}

std::string KeywordSummary() {
    std::string summary;
    for (const KeywordEntry& entry : keywordTable) {
        std::string line(entry.keyword);
        line.resize(17, ' ');
        line += entry.summary;
        std::string aliases;
        for (const KeywordEntry& other : keywordTable)
            if (other.apply == entry.apply && &other != &entry && other.summary == entry.summary)
                aliases += (aliases.empty() ? "" : ", ") + std::string(other.keyword);
        // Keep the summary inside an 80-column terminal: a long alias list goes
        // on a line of its own under the description.
        if (!aliases.empty()) {
            std::string sameAs = "same as " + aliases;
            line += line.size() + 2 + sameAs.size() < 80 ? "; " + sameAs : "\n" + std::string(17, ' ') + sameAs;
        }
        summary += line + "\n";
    }
    return summary;
}
