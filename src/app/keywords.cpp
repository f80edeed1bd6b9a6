/*
 * Turns one KEYWORD=value line, from the parameter file or the command line, into a change of the
 * settings, and describes the same settings for help and check output. ApplyKeywordLine splits the
 * line, SelectKeyword finds the table entry, and the entry's handler reads the value. An unknown
 * name ends the run; a poor value is refused, clamped or ignored, as its handler decides. Handlers
 * write straight into the shared Settings, so lines take effect in the order they come, and
 * NOCHECKING= depends on that order. Spellings of one setting point to the same KeywordSetting,
 * and that shared address is what groups them in the summary.
 */
#include "app/keywords.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <vector>

#include "app/key_sequence.h"
#include "console/status_screen.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/trace.h"
#include "console/console.h"
#include "port/port_driver.h"
#include "term/host_screen.h"
#include "term/terminal_types.h"

namespace tavro {

namespace {

// ---- Reading values -------------------------------------------------------------

char Upper(char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); }


// Leading white space, an optional sign, decimal digits; stops at anything else.
// No digits give 0.  A number beyond the 32-bit range is held at its end, so that
// it stays outside every limit instead of wrapping into one.
int32_t ReadNumber(std::string_view value, size_t& at) {
    while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at]))) ++at;
    bool negative = false;
    // The index moves past either sign, but only one sign is taken: "+-5" then meets no digit and
    // gives 0.
    if (at < value.size() && (value[at] == '+' || value[at] == '-')) negative = value[at++] == '-';
    // Held in 64 bits because the step before the cap can reach 2147483647 * 10 + 9, which 32 bits
    // can't hold.
    int64_t number = 0;
    while (at < value.size() && value[at] >= '0' && value[at] <= '9')
        number = std::min<int64_t>(number * 10 + (value[at++] - '0'), INT32_MAX);
    // The digits were capped at INT32_MAX, so the negated number is -2147483647 at the least and
    // still fits.
    return static_cast<int32_t>(negative ? -number : number);
}

// For values that are a single number. Text after the digits is ignored, so "30s" reads as 30.
int32_t ReadNumber(std::string_view value) {
    size_t at = 0;
    return ReadNumber(value, at);
}

// Moves past the first comma of the rest of the value, or to its end.
void SkipPastComma(std::string_view value, size_t& at) {
    // In "30 s,5" the first number stops at index 2, the comma is found at index 4, and the next
    // read starts at the 5. Without a comma the index lands on the end, where ReadNumber gives 0
    // and CharAt a null character.
    size_t comma = value.find(',', at);
    at = comma == std::string_view::npos ? value.size() : comma + 1;
}

// A number below the range becomes its low end, one above it its high end: -1 is
// the least, 65536 the most, never 0 or 65535 by wrapping.
uint16_t Clamp16(int32_t number, const NumberRange& range) {
    // The cast loses nothing only while the range lies within 0..65535, so a range passed here
    // must keep to that.
    return static_cast<uint16_t>(std::clamp<int32_t>(number, range.low, range.high));
}

// A value the setting can't take, refused as a keyword line that can't be understood.
[[noreturn]] void RefuseValue(std::string_view value, const KeywordUse& use) {
    // use.keyword is the table's full spelling with its equals sign, so the abbreviated line
    // ADDR=12345 is quoted as ADDRESS=12345.
    FatalError(FormatMessage("Invalid parameter \"%s%s\" on line %d of parm file.", std::string(use.keyword).c_str(),
                             std::string(value).c_str(), use.lineNumber));
}

// A limit whose 0 means "none": a negative number is refused, so that a slip never
// lifts the limit.
uint16_t ReadLimit(std::string_view value, const KeywordUse& use, const NumberRange& range) {
    int32_t number = ReadNumber(value);
    if (number < 0) RefuseValue(value, use);
    // Only the top of the range is enforced. A number between 0 and range.low passes through, and
    // a caller with a higher least value must raise it itself, as ApplyFrameTimeout does.
    return static_cast<uint16_t>(std::min(number, range.high));
}

// Only the first letter counts: Y, y and YES all mean yes, and an empty value means no.
bool YesFlag(std::string_view value) { return !value.empty() && Upper(value[0]) == 'Y'; }

// A position past the end reads as a null character, so handlers that go by position need no
// length check of their own; a missing character simply matches none of their cases.
char CharAt(std::string_view value, size_t at) { return at < value.size() ? value[at] : '\0'; }

// ---- Handlers shared by several keywords ----------------------------------------

template <std::string Settings::*field, size_t room>
void ApplyText(std::string_view value, const KeywordUse& use) {
    // The field is a template argument, so each use becomes a plain function with the handlers'
    // common signature and can stand in the table.
    StoreText(use.settings.*field, value, room, use.keyword);
}

// Sets the flag but never clears it: after STATUSZAP=Y, a later STATUSZAP=N changes nothing.
// ApplyAdaptive shows the form that can also switch a setting off.
template <bool Settings::*field>
void ApplyFlag(std::string_view value, const KeywordUse& use) {
    if (YesFlag(value)) use.settings.*field = true;
}

// An empty value parses to a key of no bytes and is stored as such, which removes the key set
// before. Keys that may not be empty go through ApplyRequiredKey instead.
template <KeySequence Settings::*field>
void ApplyKey(std::string_view value, const KeywordUse& use) {
    use.settings.*field = ParseKeySequence(value, use.lineNumber, use.keyword);
}

// Lets SOUND= and STATUSLINE= stay in the table without an effect. Without an entry, a parameter
// file that holds them would end the run as one with an unknown keyword.
void ApplyNothing(std::string_view, const KeywordUse&) {}

// ---- One handler a setting ------------------------------------------------------

void ApplySend(std::string_view value, const KeywordUse& use) {
    // Refused before anything is stored, so an empty value can't replace the command already in
    // the settings.
    if (value.empty()) FatalError("Option SEN= cannot be empty.");
    StoreText(use.settings.sendCommand, value, kTextRoom, use.keyword);
}

void ApplyReceive(std::string_view value, const KeywordUse& use) {
    if (value.empty()) FatalError("Option REC= cannot be empty.");
    StoreText(use.settings.receiveCommand, value, kTextRoom, use.keyword);
}

// The leading letters of a value and the code they select. The first match wins, so an entry must
// not have a prefix that also begins a later entry's prefix, or the later one is never reached.
template <typename Code>
struct Choice {
    std::string_view prefix;
    Code code;
};

// Two letters are the fewest that tell CHK from CRC, so a lone C selects neither.
constexpr std::array<Choice<ErrorCheck>, 3> kErrorCheckChoices{{{"CH", kChecksum}, {"CR", kCrc}, {"AU", kCheckAuto}}};

// When no prefix begins the value, the field stays as it was and nothing is reported:
// ERRORCHECK=XYZ keeps the earlier check. ApplyOnError counts on this too, since it passes in the
// present setting as its starting code.
template <typename Code, size_t n>
void ApplyChoice(std::string_view value, const std::array<Choice<Code>, n>& choices, Code& field) {
    for (const Choice<Code>& choice : choices)
        if (StartsWithNoCase(value, choice.prefix)) {
            field = choice.code;
            return;
        }
}

void ApplyErrorCheck(std::string_view value, const KeywordUse& use) {
    ApplyChoice(value, kErrorCheckChoices, use.settings.errorCheck);
}

// Blanks and tabs after a device path are a slip of hand editing, never part of the name.
void ApplyDevice(std::string_view value, const KeywordUse& use) {
    // Only the end is trimmed; blanks before or inside the path stay. A value of nothing but
    // blanks and tabs is stored as an empty path.
    size_t end = value.find_last_not_of(" \t");
    StoreText(use.settings.device, value.substr(0, end == std::string_view::npos ? 0 : end + 1), kPathRoom, use.keyword);
}

// AUTO is no terminal type: the run learns one from the converter's output.
void ApplyTermType(std::string_view value, const KeywordUse& use) {
    // Tested ahead of the table, so AUTO is settled before the choices of the terminal types are
    // compared.
    if (StartsWithNoCase(value, "AU")) {
        use.settings.termType = kTermTypeAuto;
        return;
    }
    // The first type in table order with a matching choice wins. Empty choices are passed over
    // because an empty prefix would begin every value. A value that matches nothing leaves the
    // type as it was.
    for (const TerminalType& type : TerminalTypes())
        for (std::string_view choice : type.choices)
            if (!choice.empty() && StartsWithNoCase(value, choice)) {
                use.settings.termType = type.code;
                return;
            }
}

void ApplyPacing(std::string_view value, const KeywordUse& use) {
    use.settings.pacing = Clamp16(ReadNumber(value), kPacingRange);
}

void ApplyBlockSize(std::string_view value, const KeywordUse& use) {
    use.settings.blockSize = Clamp16(ReadNumber(value), kBlockSizeRange);
}

void ApplyFrameDelay(std::string_view value, const KeywordUse& use) {
    use.settings.frameDelay = Clamp16(ReadNumber(value), kFrameDelayRange);
}

void ApplyRequiredKey(KeySequence& field, std::string_view value, const KeywordUse& use,
                      const char* emptyMessage) {
    // Parsed into a local first, so the setting changes only after the definition has been read to
    // its end and found to hold at least one byte.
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
    // The number is drawn into kPortRange before it is cut to 8 bits, so the range's top must stay
    // at 255 or below for the cast to keep the value. ApplyIrq relies on kIrqRange in the same
    // way.
    use.settings.portNumber = static_cast<uint8_t>(Clamp16(ReadNumber(value), kPortRange));
}

// Hexadecimal digits from the start, no prefix: 0x2F8 reads as 0.  An address
// beyond FFFF is refused, not cut to its last four digits.
void ApplyAddress(std::string_view value, const KeywordUse& use) {
    // For 2F8 the address grows from 2 to 47 to 760. The first character that is no hexadecimal
    // digit ends the number, and an empty value gives 0, which AddressText shows as the standard
    // address.
    uint32_t address = 0;
    for (char c : value) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) break;
        uint32_t digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : Upper(c) - 'A' + 10;
        address = address * 16 + digit;
        // Checked after each digit: the address is then at most FFFF before the next
        // multiplication, so the 32-bit number can't wrap, however many digits follow.
        if (address > 0xFFFF) RefuseValue(value, use);
    }
    use.settings.portAddress = static_cast<uint16_t>(address);
}

void ApplyIrq(std::string_view value, const KeywordUse& use) {
    use.settings.portIrq = static_cast<uint8_t>(Clamp16(ReadNumber(value), kIrqRange));
}

// One speed of the list, found by its first two digits and kept in the settings as a divisor.
// BaudText divides the clock by it to get the speed back.
struct BaudRate {
    int32_t leadingDigits;   // the first two characters of the value
    uint16_t divisor;        // of the 115200-baud clock
};

constexpr std::array<BaudRate, 8> kBaudRates{
    {{11, 1}, {12, 96}, {19, 6}, {24, 48}, {38, 3}, {48, 24}, {57, 2}, {96, 12}}};

void ApplyBaud(std::string_view value, const KeywordUse& use) {
    // Records that a speed was asked for. Without this mark BaudText reports the device's own
    // speed, whatever the divisor holds.
    use.settings.baudGiven = true;
    // Two digits are enough to tell the eight speeds apart: 9600 gives 96 and divisor 12, while
    // 115200 gives 11 and divisor 1. Digits after the second aren't looked at. A pair not in the
    // list ends the run.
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
    // The value is read by position: 7E1 gives data code 2, parity code 2 and stop code 0. A
    // missing or unexpected character falls to 8, N or 1 in its place, so an empty value means 8N1
    // and a lone 7 means 7N1.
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
    // An unknown name finds no driver and leaves the port kind as it was, without a message.
    if (const NetworkDriver* network = NetworkDriverChosenBy(value)) use.settings.portKind = network->kind;
}

// Asks the same look-up as ApplyNetwork, so its answer always agrees with what the handler does
// with the value.
bool NetworkValueChangesNothing(std::string_view value) { return NetworkDriverChosenBy(value) == nullptr; }

void ApplyXclock(std::string_view value, const KeywordUse& use) {
    size_t at = 0;
    // Row and column count from 1 in the value and from 0 in the cell: 24,80 gives 80 * 23 + 79 =
    // 1919. The sums use 64 bits because a row number at the 32-bit end, times 80, would overflow
    // and might land inside the screen by chance.
    int64_t row = int64_t{ReadNumber(value, at)} - 1;
    SkipPastComma(value, at);
    int64_t column = int64_t{ReadNumber(value, at)} - 1;
    SkipPastComma(value, at);
    // Taken right after the second comma, with no blanks skipped. A blank typed there is therefore
    // read as the scan character itself and refused.
    char scan = CharAt(value, at);
    if (scan == ' ') FatalError("The XCLOCK scan character may not be a SPACE.");
    int64_t cell = 80 * row + column;
    if (cell < 0 || cell >= kScreenCells) FatalError("Illegal XCLOCK position.");
    use.settings.xclockCell = static_cast<uint16_t>(cell);
    use.settings.xclockChar = static_cast<uint8_t>(scan);
    use.settings.xclockEnabled = true;
}

void ApplyTimeout(std::string_view value, const KeywordUse& use) {
    size_t at = 0;
    use.settings.timeoutSeconds = Clamp16(ReadNumber(value, at), kTimeoutSecondsRange);
    SkipPastComma(value, at);
    // TIMEOUT=30,5 reads 30 here first and then 5. With no second number this read gives 0, which
    // is drawn into the retries' range, so a line with the seconds alone also resets the retries
    // instead of keeping the earlier count.
    use.settings.timeoutRetries = Clamp16(ReadNumber(value, at), kTimeoutRetriesRange);
}

// A negative pause is no pause.
void ApplyPause(std::string_view value, const KeywordUse& use) {
    use.settings.pauseSeconds = Clamp16(ReadNumber(value), kPauseRange);
}

void ApplyVideo(std::string_view value, const KeywordUse& use) {
    if (Upper(CharAt(value, 0)) == 'B') {
        use.settings.monochrome = true;
        // The attributes change before the banner is drawn again; the other way round the banner
        // would still go out in the old ones.
        ConsoleUseMonochrome(use.console, true);
        ShowBanner(use.console);
    } else {
        // Any value that doesn't begin with B comes here, an empty one included. Nothing is drawn
        // again on this path.
        use.settings.monochrome = false;
        ConsoleUseMonochrome(use.console, false);
    }
}

void ApplyDelete(std::string_view value, const KeywordUse& use) {
    use.settings.crlfStrip = true;
    int32_t column = ReadNumber(value);
    // A column outside the range ends the run. Moving it to the nearest end, as Clamp16 does,
    // would strip line ends at a column nobody named.
    if (column < kCrlfStripRange.low || column > kCrlfStripRange.high) FatalError("Illegal CRLF strip position.");
    use.settings.crlfStripColumn = static_cast<uint16_t>(column);
}

// No value clears the flag, so WATCH=N after WATCH=Y leaves the mirror on.
void ApplyWatch(std::string_view value, const KeywordUse& use) {
    if (!YesFlag(value)) return;
    use.settings.watch = true;
    // The mirror is started while this line is applied and doesn't wait for the lines after it.
    StartMirror(use.terminal);
}

// A code beyond 16 bits is refused rather than wrapped.  Only the low 8 bits reach
// the shell, so an error code whose low byte is the success code's (256 with 0) would
// report a failure as success: refused too.
int16_t ReadExitCode(std::string_view value, size_t& at, const KeywordUse& use) {
    // Advances the caller's index past the digits, so that SkipPastComma can go on from there to
    // the next code.
    int32_t code = ReadNumber(value, at);
    if (code < INT16_MIN || code > INT16_MAX) RefuseValue(value, use);
    return static_cast<int16_t>(code);
}

void ApplyReturnCodes(std::string_view value, const KeywordUse& use) {
    // RET=0,8,4 gives success 0, error 8 and partial 4. The codes are gathered in locals and
    // checked before a setting changes.
    size_t at = 0;
    int16_t success = ReadExitCode(value, at, use);
    SkipPastComma(value, at);
    int16_t error = ReadExitCode(value, at, use);
    // Only different numbers with the same low byte are refused, such as 1 and 257. Two codes
    // written alike, such as 8,8, are accepted.
    if ((success & 0xFF) == (error & 0xFF) && success != error) RefuseValue(value, use);
    // The index stands just after the error code, so a comma found from here is the second one. A
    // comma with nothing after it still counts as a third code, which then reads as 0.
    bool partialGiven = value.find(',', at) != std::string_view::npos;
    int16_t partial = use.settings.partialCode;
    if (partialGiven) {
        SkipPastComma(value, at);
        partial = ReadExitCode(value, at, use);
        if ((success & 0xFF) == (partial & 0xFF) && success != partial) RefuseValue(value, use);
    }
    use.settings.successCode = success;
    use.settings.errorCode = error;
    // With two codes the partial code keeps its earlier number, but this mark is false.
    // ReturnCodesText goes by the mark and then shows two codes, even if an earlier line had given
    // three.
    use.settings.partialCodeGiven = partialGiven;
    use.settings.partialCode = partial;
}

// ApplyOnError turns the flag into these codes and back, so 1 must remain the code for CONTINUE.
constexpr std::array<Choice<uint8_t>, 2> kOnErrorChoices{{{"ST", 0}, {"CO", 1}}};

// STOP (the default) ends the run at a job's fatal error; CONTINUE goes on with the next job.
void ApplyOnError(std::string_view value, const KeywordUse& use) {
    // Starts from the present setting, so a value that begins with neither ST nor CO leaves it
    // unchanged.
    uint8_t code = use.settings.continueOnError ? 1 : 0;
    ApplyChoice(value, kOnErrorChoices, code);
    use.settings.continueOnError = code == 1;
}

void ApplyNoChecking(std::string_view value, const KeywordUse& use) {
    if (!YesFlag(value)) return;
    // Looks at the setting as it stands at this moment, so ERR=CHK or ERR=CRC has to be applied
    // before NOCHECKING=Y. In the reverse order the run ends here.
    if (use.settings.errorCheck == kCheckAuto) FatalError("Must first specify ERR=CHK or ERR=CRC before NOCHECKING=Y");
    use.settings.noChecking = true;
}

void ApplyComplete(std::string_view value, const KeywordUse& use) {
    // Tested before the store below, because the count is also the index of the next free slot and
    // would otherwise run past the last one allowed.
    if (use.settings.completionCount == kCompletionCountRange.high) FatalError(" Too many COMPLETE strings specified!");
    if (value.size() > kCompletionRoom) FatalError(" Completion String more than 20 chars. ");
    // The first COMPLETE= goes into slot 0 and replaces the first built-in text. The count is then
    // 1, so CompleteText no longer lists the second built-in text, although it still sits in slot
    // 1.
    use.settings.completionStrings[static_cast<size_t>(use.settings.completionCount++)] = std::string(value);
}

// A number sets the limit (0 for none); a value beginning with A goes back to the
// limit that follows TIMEOUT=.
void ApplyFrameTimeout(std::string_view value, const KeywordUse& use) {
    size_t at = 0;
    while (at < value.size() && std::isspace(static_cast<unsigned char>(value[at]))) ++at;
    if (Upper(CharAt(value, at)) == 'A') {
        // The seconds keep their old number. It is the flag that the two display texts go by when
        // they say AUTO.
        use.settings.frameTimeoutGiven = false;
        return;
    }
    uint16_t seconds = ReadLimit(value, use, kFrameTimeoutRange);
    // 0 is kept apart from the raise to the range's low end; otherwise "no limit" would turn into
    // the shortest limit.
    use.settings.frameTimeoutSeconds = seconds == 0 ? 0 : static_cast<uint16_t>(std::max<int32_t>(seconds, kFrameTimeoutRange.low));
    use.settings.frameTimeoutGiven = true;
}

void ApplyMaxRetries(std::string_view value, const KeywordUse& use) {
    use.settings.maxRetries = ReadLimit(value, use, kMaxRetriesRange);
}

// Clamped, not wrapped: 70000 megabytes is a large limit, not a small one.
// A negative value counts as the largest limit: it can't turn the trace off.
void ApplyTraceLimit(std::string_view value, const KeywordUse& use) {
    int32_t megabytes = ReadNumber(value);
    // Both ends are folded into one test, because a negative number cut to 16 bits could come out
    // as 0, which means no limit, or as some small number.
    bool beyond = megabytes < 0 || megabytes > kTraceLimitRange.high;
    use.settings.traceLimitMegabytes = static_cast<uint16_t>(beyond ? kTraceLimitRange.high : megabytes);
}

// Y turns it on, any other value off, so that a command-line /ADAPTIVE=N undoes the
// parameter file's Y.
void ApplyAdaptive(std::string_view value, const KeywordUse& use) { use.settings.adaptiveFrames = YesFlag(value); }

// Several lines are a choice worth a clear word: a count outside 1..32 is refused,
// not cut to the nearest.
void ApplyLines(std::string_view value, const KeywordUse& use) {
    int32_t lines = ReadNumber(value);
    if (lines < kLinesRange.low || lines > kLinesRange.high) RefuseValue(value, use);
    // The range check above has already confined the number, so the cast to 8 bits drops nothing.
    use.settings.lines = static_cast<uint8_t>(lines);
}

// ---- What --help and --check show of each setting -------------------------------

std::string Number(int value) { return std::to_string(value); }
std::string YesNo(bool flag) { return flag ? "Y" : "N"; }
// DefaultText compares with the exact text "(none)", so this function and KeyOrNone must go on
// spelling it alike.
std::string TextOrNone(const std::string& text) { return text.empty() ? "(none)" : text; }

// Goes through KeySequenceText, so the help shows a key in the notation a user can copy back into
// a parameter file.
std::string KeyOrNone(const KeySequence& key) { return key.count == 0 ? "(none)" : KeySequenceText(key); }

template <KeySequence Settings::*field>
std::string KeyText(const Settings& s) {
    return KeyOrNone(s.*field);
}

template <bool Settings::*field>
std::string FlagText(const Settings& s) {
    return YesNo(s.*field);
}

template <std::string Settings::*field>
std::string PlainText(const Settings& s) {
    return TextOrNone(s.*field);
}

std::string NoEffect(const Settings&) { return "(no effect)"; }

std::string ErrorCheckText(const Settings& s) {
    switch (s.errorCheck) {
        case kChecksum: return "CHK";
        case kCrc: return "CRC";
        // Stands for kCheckAuto, and for any code not named above.
        default: return "AUTO";
    }
}

std::string TermTypeText(const Settings& s) {
    if (s.termType == kTermTypeAuto) return "AUTO";
    const TerminalType* type = FindTerminalType(s.termType);
    // A code the table of terminal types doesn't know is shown as its number, so a null look-up
    // isn't followed.
    return type ? type->name : Number(s.termType);
}

std::string PortText(const Settings& s) { return s.portNumber == 0 ? "(none)" : Number(s.portNumber); }

std::string AddressText(const Settings& s) {
    return s.portAddress == 0 ? "0 (standard)" : FormatMessage("%X", s.portAddress);
}

std::string IrqText(const Settings& s) { return s.portIrq == 0 ? "0 (standard)" : Number(s.portIrq); }

std::string BaudText(const Settings& s) {
    if (!s.baudGiven) return "(not set: the device's own)";
    // Divisor 12 gives 9600. Each divisor in kBaudRates goes into 115200 without a remainder, so
    // the speed shown is exact, and none of them is 0.
    return std::to_string(115200 / s.baudDivisor);
}

std::string BitsText(const Settings& s) {
    if (!s.bitsGiven) return "(not set: the device's own)";
    // The parity code picks its letter by position, so the string must keep the order in which
    // ApplyBits numbers them: N is 0, O 1, E 2, M 3 and S 4. The remainder keeps the index inside
    // the string.
    return FormatMessage("%c%c%c", s.dataBitsCode == 2 ? '7' : '8', "NOEMS"[s.parityCode % 5],
                         s.stopBitsCode == 1 ? '2' : '1');
}

std::string NetworkText(const Settings& s) {
    switch (s.portKind) {
        case PortKind::Int14: return "INT14";
        case PortKind::Nasi: return "NASI";
        case PortKind::Local: break;
    }
    return "LOCAL";
}

std::string XclockText(const Settings& s) {
    if (!s.xclockEnabled) return "(off)";
    // The reverse of ApplyXclock: cell 1919 gives 1919 / 80 + 1 = 24 and 1919 % 80 + 1 = 80.
    return FormatMessage("%d,%d,%c", s.xclockCell / 80 + 1, s.xclockCell % 80 + 1, static_cast<char>(s.xclockChar));
}

std::string TimeoutText(const Settings& s) { return FormatMessage("%u,%u", s.timeoutSeconds, s.timeoutRetries); }
std::string PacingText(const Settings& s) { return Number(s.pacing); }
std::string BlockSizeText(const Settings& s) { return Number(s.blockSize); }
std::string FrameDelayText(const Settings& s) { return Number(s.frameDelay); }
std::string PauseText(const Settings& s) { return Number(s.pauseSeconds); }
std::string VideoText(const Settings& s) { return s.monochrome ? "BW" : "COLOR"; }
std::string DeleteText(const Settings& s) { return s.crlfStrip ? Number(s.crlfStripColumn) : "(off)"; }
std::string ReturnCodesText(const Settings& s) {
    if (!s.partialCodeGiven) return FormatMessage("%d,%d", s.successCode, s.errorCode);
    return FormatMessage("%d,%d,%d", s.successCode, s.errorCode, s.partialCode);
}
std::string OnErrorText(const Settings& s) { return s.continueOnError ? "CONTINUE" : "STOP"; }
std::string RerunText(const Settings& s) { return TextOrNone(s.rerunFile); }
std::string LinesText(const Settings& s) { return Number(s.lines); }

// Each text quoted, since a completion text may hold blanks and commas.
std::string CompleteText(const Settings& s) {
    // A count of 0 means that no COMPLETE= line was applied. The first two slots then still hold
    // the built-in texts, so both are listed and marked as built in.
    bool builtIn = s.completionCount == 0;
    int count = builtIn ? 2 : s.completionCount;
    std::string text;
    for (int i = 0; i < count; ++i)
        text += (i ? " \"" : "\"") + s.completionStrings[static_cast<size_t>(i)] + "\"";
    return builtIn ? text + " (built in)" : text;
}

std::string DeviceText(const Settings& s) { return TextOrNone(s.device); }

std::string FrameTimeoutText(const Settings& s) {
    // Asked for in both cases, since AUTO also comes to a number of seconds, and the listing shows
    // that number beside the word.
    uint32_t seconds = FrameTimeoutSeconds(s);
    if (!s.frameTimeoutGiven) return seconds == 0 ? "AUTO (no limit)" : FormatMessage("AUTO (%u s)", seconds);
    return seconds == 0 ? "0 (no limit)" : std::to_string(seconds);
}

std::string MaxRetriesText(const Settings& s) {
    return s.maxRetries == 0 ? "0 (no limit)" : Number(s.maxRetries);
}

std::string TraceLimitText(const Settings& s) {
    return s.traceLimitMegabytes == 0 ? "0 (no limit)" : Number(s.traceLimitMegabytes);
}

// What --help says of a default: AUTO, not the seconds it comes to.
std::string FrameTimeoutMode(const Settings& s) { return s.frameTimeoutGiven ? Number(s.frameTimeoutSeconds) : "AUTO"; }

// The texts a run looks for until COMPLETE= is given.
std::string BuiltInCompletionText(const Settings& s) { return s.completionStrings[0] + ", " + s.completionStrings[1]; }

// Gives a name to the bare true in the initializers below. KeywordSummary lists the settings
// marked with it under a heading of their own.
constexpr bool kDosOnly = true;

// Each of these constants describes one setting for all its spellings: the main name, the summary
// and the function that shows the value. SummaryText fills in the words in braces, and {range},
// {range2} or {most} comes out empty when the matching range pointer isn't set.
constexpr KeywordSetting kSend{"SEND=", "host command for an upload (default {default})",
    PlainText<&Settings::sendCommand>};
constexpr KeywordSetting kReceive{"RECEIVE=", "host command for a download (default {default})",
    PlainText<&Settings::receiveCommand>};
constexpr KeywordSetting kErrorCheck{"ERRORCHECK=", "error checking: CHK, CRC or AUTO (default {default})",
    ErrorCheckText};
// Members are named where some in between keep their defaults. The range pointed to is the very
// one the handler clamps with, so the help and the check can't drift apart.
constexpr KeywordSetting kPacing{.keyword = "PACING=", .summary = "type-ahead, {range} ({default})",
    .valueText = PacingText, .range = &kPacingRange};
constexpr KeywordSetting kBlockSize{.keyword = "BLOCKSIZE=", .summary = "frame size, {range} (default {default})",
    .valueText = BlockSizeText, .range = &kBlockSizeRange};
constexpr KeywordSetting kFrameDelay{.keyword = "FRAMEDELAY=",
    .summary = "ticks to wait at frame steps, {range} (default {default})", .valueText = FrameDelayText,
    .range = &kFrameDelayRange};
constexpr KeywordSetting kTermType{"TERMTYPE=", "FTTERM, VT100, ANSI, TV950, HYDRA or AUTO (default {default})",
                                   TermTypeText};
constexpr KeywordSetting kEnter{"ENTER=", "key definition of ENTER (default {default})", KeyText<&Settings::enterKey>};
constexpr KeywordSetting kRight{"RIGHT=", "key definition of cursor right (default {default})",
    KeyText<&Settings::rightKey>};
constexpr KeywordSetting kReset{"RESET=", "key definition of RESET (default {default})", KeyText<&Settings::resetKey>};
constexpr KeywordSetting kRedisplay{"REDISPLAY=", "key definition of REDISPLAY (default {default})",
    KeyText<&Settings::redisplayKey>};
constexpr KeywordSetting kCancel{"CANCEL=", "key definition sent to cancel a transfer (default {default})",
    KeyText<&Settings::cancelKey>};
constexpr KeywordSetting kPreamble{"PREAMBLE=", "keys sent before the first transfer (default {default})",
    KeyText<&Settings::preamble>};
constexpr KeywordSetting kPr2amble{"PR2AMBLE=", "keys sent after the host command (default {default})",
    KeyText<&Settings::pr2amble>};
constexpr KeywordSetting kMidamble{"MIDAMBLE=", "keys sent before each later transfer (default {default})",
    KeyText<&Settings::midamble>};
constexpr KeywordSetting kPostamble{"POSTAMBLE=", "keys sent at the end of the run (default {default})",
    KeyText<&Settings::postamble>};
constexpr KeywordSetting kPort{.keyword = "PORT=", .summary = "serial port {range}, /dev/ttyS<n-1> without DEVICE=",
    .valueText = PortText, .range = &kPortRange};
constexpr KeywordSetting kAddress{"ADDRESS=", "UART address in hexadecimal, shown only", AddressText, kDosOnly};
constexpr KeywordSetting kIrq{.keyword = "IRQ=", .summary = "interrupt line {range}, shown only", .valueText = IrqText,
    .dosOnly = kDosOnly, .range = &kIrqRange};
constexpr KeywordSetting kBaud{"BAUD=", "speed: 1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200", BaudText};
constexpr KeywordSetting kBits{"BITS=", "data bits, parity, stop bits, e.g. 8N1 or 7E1", BitsText};
// The false fills the dosOnly place, so that the function after it lands in the member that tells
// whether a value would change nothing.
constexpr KeywordSetting kNetwork{"NETWORK=", "port driver: LOCAL, INT14 or NASI (default {default})", NetworkText,
    false, NetworkValueChangesNothing};
constexpr KeywordSetting kPs2{"PS2=", "Y: PS/2 port addresses, shown only", FlagText<&Settings::ps2Ports>, kDosOnly};
constexpr KeywordSetting kLogFile{"LOGFILE=", "journal file, one record per transfer (default {default})",
    PlainText<&Settings::journalFile>};
constexpr KeywordSetting kTraceFile{"TRACEFILE=", "trace file of the line traffic (default {default})",
    PlainText<&Settings::traceFile>};
constexpr KeywordSetting kXclock{"XCLOCK=", "row,column,character of the host's busy indicator", XclockText};
// {range} stands for the seconds and {range2} for the retries, in the order ApplyTimeout reads
// them.
constexpr KeywordSetting kTimeout{.keyword = "TIMEOUT=",
    .summary = "frame wait in seconds {range}, retries {range2} (default {default})", .valueText = TimeoutText,
    .range = &kTimeoutSecondsRange, .range2 = &kTimeoutRetriesRange};
constexpr KeywordSetting kOptions{"OPTIONS=", "host options when none are given", PlainText<&Settings::hostOptions>};
constexpr KeywordSetting kPause{.keyword = "PAUSE=",
    .summary = "seconds of the final box on a terminal, {range} (default {default})", .valueText = PauseText,
    .range = &kPauseRange};
constexpr KeywordSetting kVideo{"VIDEO=", "B: plain (monochrome) attributes", VideoText};
constexpr KeywordSetting kDelete{.keyword = "DELETE=", .summary = "strip line ends of downloads at column {range}",
    .valueText = DeleteText, .range = &kCrlfStripRange};
constexpr KeywordSetting kWatch{"WATCH=", "Y: show the host screen instead of the status display",
    FlagText<&Settings::watch>};
constexpr KeywordSetting kSound{"SOUND=", "the end of a run rings the terminal bell", NoEffect, kDosOnly};
constexpr KeywordSetting kReturnCodes{"RETURNCODES=", "exit codes for success,error[,partial batch] (default {default})",
    ReturnCodesText};
constexpr KeywordSetting kStatusLine{"STATUSLINE=", "accepted for old parameter files", NoEffect, kDosOnly};
constexpr KeywordSetting kStatusJump{"STATUSJUMP=", "Y: cursor jumps over the host status line",
    FlagText<&Settings::statusJump>};
constexpr KeywordSetting kStatusZap{"STATUSZAP=", "Y: host status line is cleared", FlagText<&Settings::statusZap>};
constexpr KeywordSetting kIgnoreBell{"IGNOREBELL=", "Y: ignore the host's bell", FlagText<&Settings::ignoreBell>};
constexpr KeywordSetting kNoChecking{"NOCHECKING=", "Y: ignore download check fields (needs ERR=CHK or CRC)",
    FlagText<&Settings::noChecking>};
// {most} becomes the top of kCompletionCountRange, the same number at which ApplyComplete refuses
// another text. A separate defaultText is given because CompleteText would add quotes and "(built
// in)" to the help line.
constexpr KeywordSetting kComplete{.keyword = "COMPLETE=", .summary = "whole-word completion text, up to {most} ({default})",
    .valueText = CompleteText, .range = &kCompletionCountRange, .defaultText = BuiltInCompletionText};
constexpr KeywordSetting kDevice{"DEVICE=", "device paths or NASI circuits host:port, comma-separated",
    DeviceText};
// With defaultText the help says AUTO. FrameTimeoutText would add the seconds it comes to.
constexpr KeywordSetting kFrameTimeout{.keyword = "FRAMETIMEOUT=",
    .summary = "seconds without a new frame, 0 or {range} (default {default})", .valueText = FrameTimeoutText,
    .range = &kFrameTimeoutRange, .defaultText = FrameTimeoutMode};
constexpr KeywordSetting kMaxRetries{.keyword = "MAXRETRIES=",
    .summary = "retries of one frame in a row, {range}, 0 none (default {default})", .valueText = MaxRetriesText,
    .range = &kMaxRetriesRange};
constexpr KeywordSetting kTraceLimit{"TRACELIMIT=", "MB a run may add to the trace, 0 = no limit (default {default})",
    TraceLimitText};
constexpr KeywordSetting kAdaptive{"ADAPTIVE=", "Y: frames halve on rejection; jobs wait for the host",
    FlagText<&Settings::adaptiveFrames>};
constexpr KeywordSetting kOnError{"ONERROR=", "STOP or CONTINUE: a batch after a failed job (default {default})",
    OnErrorText};
constexpr KeywordSetting kRerun{"RERUN=", "batch file written with the jobs that failed or never ran", RerunText};
constexpr KeywordSetting kLines{.keyword = "LINES=", .summary = "transfers at once, each on its own line, {range} (default {default})",
    .valueText = LinesText, .range = &kLinesRange};

}  // namespace

// One row for each accepted spelling, with its handler and the setting it belongs to. The order
// matters twice: the first row that an abbreviation fits is chosen, so FRAME means FRAMESIZE= and
// not FRAMEDELAY=, and a setting appears in the summary at the place of its first row. Each
// keyword must end with its equals sign, because NameOf cuts off the last character. Rows of one
// setting must name the same constant to be grouped.
constexpr std::array<KeywordEntry, kKeywordCount> keywordTable{{
    {"SEND=", ApplySend, &kSend},
    {"RECEIVE=", ApplyReceive, &kReceive},
    {"ERRORCHECK=", ApplyErrorCheck, &kErrorCheck},
    {"BUFFERSIZE=", ApplyPacing, &kPacing},
    {"TYPEAHEAD=", ApplyPacing, &kPacing},
    {"KEYBOARDBUFFER=", ApplyPacing, &kPacing},
    {"PACING=", ApplyPacing, &kPacing},
    {"BLK=", ApplyBlockSize, &kBlockSize},
    {"BLOCKSIZE=", ApplyBlockSize, &kBlockSize},
    {"FRAMESIZE=", ApplyBlockSize, &kBlockSize},
    {"DLY=", ApplyFrameDelay, &kFrameDelay},
    {"FRAMEDELAY=", ApplyFrameDelay, &kFrameDelay},
    {"TRM=", ApplyTermType, &kTermType},
    {"TERMTYPE=", ApplyTermType, &kTermType},
    {"ENTER=", ApplyEnter, &kEnter},
    {"RHT=", ApplyRight, &kRight},
    {"RIGHT=", ApplyRight, &kRight},
    {"RST=", ApplyKey<&Settings::resetKey>, &kReset},
    {"RESET=", ApplyKey<&Settings::resetKey>, &kReset},
    {"TRY=", ApplyKey<&Settings::redisplayKey>, &kRedisplay},
    {"RETRY=", ApplyKey<&Settings::redisplayKey>, &kRedisplay},
    {"REDISPLAY=", ApplyKey<&Settings::redisplayKey>, &kRedisplay},
    {"CANCEL=", ApplyKey<&Settings::cancelKey>, &kCancel},
    {"PREAMBLE=", ApplyKey<&Settings::preamble>, &kPreamble},
    {"PR2AMBLE=", ApplyKey<&Settings::pr2amble>, &kPr2amble},
    {"MIDAMBLE=", ApplyKey<&Settings::midamble>, &kMidamble},
    {"PST=", ApplyKey<&Settings::postamble>, &kPostamble},
    {"POSTAMBLE=", ApplyKey<&Settings::postamble>, &kPostamble},
    {"PRT=", ApplyPort, &kPort},
    {"PORT=", ApplyPort, &kPort},
    {"COM=", ApplyPort, &kPort},
    {"ADR=", ApplyAddress, &kAddress},
    {"ADDRESS=", ApplyAddress, &kAddress},
    {"IRQ=", ApplyIrq, &kIrq},
    {"BDR=", ApplyBaud, &kBaud},
    {"BAUD=", ApplyBaud, &kBaud},
    {"SPEED=", ApplyBaud, &kBaud},
    {"BTS=", ApplyBits, &kBits},
    {"BITS=", ApplyBits, &kBits},
    {"NETWORK=", ApplyNetwork, &kNetwork},
    {"PS2=", ApplyFlag<&Settings::ps2Ports>, &kPs2},
    {"LOGFILE=", ApplyText<&Settings::journalFile, kPathRoom>, &kLogFile},
    {"TRC=", ApplyText<&Settings::traceFile, kPathRoom>, &kTraceFile},
    {"TRACEFILE=", ApplyText<&Settings::traceFile, kPathRoom>, &kTraceFile},
    {"CLK=", ApplyXclock, &kXclock},
    {"XCLOCK=", ApplyXclock, &kXclock},
    {"TMO=", ApplyTimeout, &kTimeout},
    {"TIMEOUT=", ApplyTimeout, &kTimeout},
    {"OPTIONS=", ApplyText<&Settings::hostOptions, kTextRoom>, &kOptions},
    {"PARAMETERS=", ApplyText<&Settings::hostOptions, kTextRoom>, &kOptions},
    {"DEFAULTS=", ApplyText<&Settings::hostOptions, kTextRoom>, &kOptions},
    {"PAUSE=", ApplyPause, &kPause},
    {"VIDEO=", ApplyVideo, &kVideo},
    {"DELETE=", ApplyDelete, &kDelete},
    {"WATCH=", ApplyWatch, &kWatch},
    {"SOUND=", ApplyNothing, &kSound},
    {"RET=", ApplyReturnCodes, &kReturnCodes},
    {"RETURNCODES=", ApplyReturnCodes, &kReturnCodes},
    {"STATUSLINE=", ApplyNothing, &kStatusLine},
    {"STATUSJUMP=", ApplyFlag<&Settings::statusJump>, &kStatusJump},
    {"STATUSZAP=", ApplyFlag<&Settings::statusZap>, &kStatusZap},
    {"IGNOREBELL=", ApplyFlag<&Settings::ignoreBell>, &kIgnoreBell},
    {"NOCHECKING=", ApplyNoChecking, &kNoChecking},
    {"COMPLETE=", ApplyComplete, &kComplete},
    {"DEVICE=", ApplyDevice, &kDevice},
    {"FRAMETIMEOUT=", ApplyFrameTimeout, &kFrameTimeout},
    {"MAXRETRIES=", ApplyMaxRetries, &kMaxRetries},
    {"TRACELIMIT=", ApplyTraceLimit, &kTraceLimit},
    {"ADAPTIVE=", ApplyAdaptive, &kAdaptive},
    {"ONERROR=", ApplyOnError, &kOnError},
    {"RERUN=", ApplyText<&Settings::rerunFile, kPathRoom>, &kRerun},
    {"LINES=", ApplyLines, &kLines},
}};

namespace {

// The spelling without its equals sign, for comparison with a name cut from a line before that
// sign.
std::string_view NameOf(const KeywordEntry& entry) {
    return entry.keyword.substr(0, entry.keyword.size() - 1);
}

// With equal lengths, "starts with" can only mean the whole text, so no second comparison routine
// is needed.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && StartsWithNoCase(a, b);
}

// Edits (a letter changed, added, dropped, or two neighbours swapped) that turn one
// name into the other, without regard to case.
size_t EditDistance(std::string_view a, std::string_view b) {
    // d[i][j] is the distance between the first i letters of a and the first j letters of b. Each
    // cell builds on shorter beginnings, so the rows are filled from the top and the answer stands
    // in the last cell.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    // Against an empty text the distance is the number of letters to drop or, in the next line, to
    // add.
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t change = Upper(a[i - 1]) == Upper(b[j - 1]) ? 0 : 1;
            // The cheapest of dropping a letter, adding one, or changing one, where the change
            // costs nothing if the letters already agree.
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two crossed letters count as one edit, not as two changes. For SEDN and SEND the
            // last cell is reached from the shared SE at a cost of 1. Both indices must be above
            // 1, since the step looks two letters back.
            if (i > 1 && j > 1 && Upper(a[i - 1]) == Upper(b[j - 2]) && Upper(a[i - 2]) == Upper(b[j - 1]))
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// Longer names carry more slips before they stop looking like the keyword meant.
size_t EditsAllowed(std::string_view name) { return std::clamp<size_t>(name.size() / 3, 1, 3); }

// The keywords column is as wide as most alias groups; a wider group pushes its
// summary to the right, which the summaries are short enough to allow.
constexpr size_t kSummaryColumn = 20;

// A missing range gives an empty text, so a summary without that fact needs no case of its own.
std::string RangeText(const NumberRange* range) {
    return range ? FormatMessage("%d..%d", range->low, range->high) : std::string();
}

// The built-in value as the settings hold it; "(none)" reads "none" after "default".
std::string DefaultText(const KeywordSetting& setting) {
    // A fresh object holds the defaults, so the help shows them and not the values that a
    // parameter file has set.
    const Settings builtIn;
    std::string text = setting.defaultText ? setting.defaultText(builtIn) : setting.valueText(builtIn);
    return text == "(none)" ? "none" : text;
}

// The summary with its facts filled in from where they are written: {default} the
// built-in value, {range} and {range2} the ranges, {most} the top of the range.
std::string SummaryText(const KeywordSetting& setting) {
    // The closing brace is part of each token, so {range} can't match the beginning of {range2}.
    const std::pair<std::string_view, std::string> facts[] = {
        {"{default}", DefaultText(setting)},
        {"{range}", RangeText(setting.range)},
        {"{range2}", RangeText(setting.range2)},
        {"{most}", setting.range ? std::to_string(setting.range->high) : std::string()},
    };
    std::string text(setting.summary);
    // A token is replaced until none is left, so it may appear more than once. The search starts
    // over from the front each time, and a fact that held its own token would keep this loop from
    // ending.
    for (const auto& [token, fact] : facts)
        for (size_t at; (at = text.find(token)) != std::string::npos;) text.replace(at, token.size(), fact);
    return text;
}

std::string SummaryLine(const KeywordEntry& entry) {
    std::string line = AliasNames(entry);
    // At least two blanks follow the names. "WATCH=" is padded from 6 characters to 20, while a
    // group of 30 characters becomes 32 and pushes its own summary to the right.
    line.resize(std::max(line.size() + 2, kSummaryColumn), ' ');
    return line + SummaryText(*entry.setting) + "\n";
}

}  // namespace

const KeywordEntry* SelectKeyword(std::string_view name) {
    // Full names are tried over the whole table before abbreviations. In a single pass RET would
    // be taken as the beginning of RETRY=, which stands earlier in the table, and a return-code
    // line would set the redisplay key.
    for (const KeywordEntry& entry : keywordTable)
        if (EqualsNoCase(name, NameOf(entry))) return &entry;
    // Any beginning of a name will do, and the first row that fits wins: REC selects RECEIVE=, and
    // P alone selects PACING=. A row added near the top can therefore change what a short form
    // means.
    for (const KeywordEntry& entry : keywordTable)
        if (StartsWithNoCase(NameOf(entry), name)) return &entry;
    return nullptr;
}

const KeywordEntry* NearestKeyword(std::string_view name) {
    const KeywordEntry* nearest = nullptr;
    // One more than the edits allowed, so that the strict comparison below accepts a distance of
    // exactly that many. A name of 4 letters allows 1 edit, one of 7 allows 2. If no keyword is
    // close enough, the result stays null.
    size_t best = EditsAllowed(name) + 1;
    for (const KeywordEntry& entry : keywordTable)
        if (size_t distance = EditDistance(name, NameOf(entry)); distance < best) {
            // Only a smaller distance replaces the candidate, so among equally near keywords the
            // first in the table is suggested.
            best = distance;
            nearest = &entry;
        }
    return nearest;
}

// Returns the entry that was recognized, or null for a line that sets nothing. With `echo` the
// line is only written to the trace and no handler runs, so the settings stay as they are. A
// lineNumber of 0 marks a command-line setting.
const KeywordEntry* ApplyKeywordLine(const KeywordTarget& target, std::string_view text, bool echo, int lineNumber) {
    size_t start = 0;
    while (start < text.size() && static_cast<unsigned char>(text[start]) < 0x21) ++start;
    std::string_view line = text.substr(start);
    // Blank lines and lines beginning with a semicolon are skipped, also when indented, because
    // the leading blanks and control characters are already gone.
    if (line.empty() || line[0] == ';') return nullptr;
    size_t equals = line.find('=');
    // A line without an equals sign is passed over in silence, unlike one whose name is unknown.
    if (equals == std::string_view::npos) return nullptr;
    // The first equals sign ends the name; later ones belong to the value. The name isn't trimmed,
    // so a blank before the sign is part of it.
    std::string_view name = line.substr(0, equals);
    const KeywordEntry* entry = SelectKeyword(name);
    if (!entry) {
        // The box's message names the line; stderr names the file too.
        std::string where = target.file.empty() ? "" : FormatMessage("%s, line %d: ", std::string(target.file).c_str(), lineNumber);
        // The advice has to be noted before FatalError, which doesn't come back. It never replaces
        // the error: a near match is only suggested, not applied.
        if (const KeywordEntry* nearest = NearestKeyword(name))
            NoteAdvice(target.runState, where + FormatMessage("%s: did you mean %s?", std::string(name).c_str(),
                                                              std::string(nearest->keyword).c_str()));
        else if (!where.empty())
            NoteAdvice(target.runState, where + std::string(name) + ": no such keyword; see tavro --help");
        if (lineNumber == 0)
            FatalError(FormatMessage("Invalid parameter \"%s\" on the command line.", std::string(line).c_str()));
        FatalError(FormatMessage("Invalid parameter \"%s\" on line %d of parm file.",
                                 std::string(line).c_str(), lineNumber));
    }
    if (echo) {
        TraceNote(line);
        return entry;
    }
    // The handler receives the table's spelling, not the one typed, so its messages name the
    // keyword in full even when the line used a short form.
    entry->apply(line.substr(equals + 1),
                 KeywordUse{target.settings, target.terminal, target.console, entry->keyword, lineNumber});
    return entry;
}

bool IsFirstOfItsSetting(const KeywordEntry& entry) {
    // Compares addresses, so the entry must be a row of keywordTable itself; for a copy the answer
    // would be false.
    for (const KeywordEntry& other : keywordTable)
        if (other.setting == entry.setting) return &other == &entry;
    return false;
}

std::string AliasNames(const KeywordEntry& entry) {
    std::string names;
    // Collects the spellings in table order wherever their rows stand, so rows of one setting
    // needn't be neighbours.
    for (const KeywordEntry& other : keywordTable)
        if (other.setting == entry.setting) names += (names.empty() ? "" : ", ") + std::string(other.keyword);
    return names;
}

std::string KeywordSummary() {
    std::string lines, dosLines;
    // One line for each setting, made at its first row; the other spellings appear in that line
    // through AliasNames. The two groups are gathered in one pass, and each keeps the table's
    // order.
    for (const KeywordEntry& entry : keywordTable)
        if (IsFirstOfItsSetting(entry)) (entry.setting->dosOnly ? dosLines : lines) += SummaryLine(entry);
    return lines + "\n" + std::string(kDosOnlyHeading) + "\n" + dosLines;
}

}  // namespace tavro
