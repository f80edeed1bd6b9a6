/*
 * Drives parameter lines such as PACING=120 through the keyword table into a run's settings, and
 * compares what comes out: stored values, fatal messages, the chosen port driver, and the help and
 * value texts. The name before the equals sign selects a table entry, whose handler reads the rest
 * of the line and either changes the run or ends it with a message. The order of the table decides
 * what an abbreviation selects, so moving an entry can change the meaning of existing parameter
 * files. Settings pile up within a run, so the case tables take a fresh TestRun for each line,
 * while tests about overriding keep one run and depend on the order of their lines.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include <set>

#include "app/keywords.h"
#include "core/settings.h"
#include "app_test_support.h"
#include "port/port_driver.h"
#include "support/test_run.h"

using namespace tavro;

namespace {

// The order is part of the behaviour, since an abbreviation goes to the first entry that begins
// with it. RE selects RECEIVE= because it stands before RESET= and RETRY=. An entry put in earlier
// could take over abbreviations already in use, while one added at the end cannot.
TEST(KeywordTable, HoldsTheEntriesInOrder) {
    const char* expected[] = {
        "SEND=", "RECEIVE=", "ERRORCHECK=", "BUFFERSIZE=", "TYPEAHEAD=", "KEYBOARDBUFFER=", "PACING=",
        "BLK=", "BLOCKSIZE=", "FRAMESIZE=", "DLY=", "FRAMEDELAY=", "TRM=", "TERMTYPE=", "ENTER=", "RHT=",
        "RIGHT=", "RST=", "RESET=", "TRY=", "RETRY=", "REDISPLAY=", "CANCEL=", "PREAMBLE=", "PR2AMBLE=",
        "MIDAMBLE=", "PST=", "POSTAMBLE=", "PRT=", "PORT=", "COM=", "ADR=", "ADDRESS=", "IRQ=", "BDR=",
        "BAUD=", "SPEED=", "BTS=", "BITS=", "NETWORK=", "PS2=", "LOGFILE=", "TRC=", "TRACEFILE=", "CLK=",
        "XCLOCK=", "TMO=", "TIMEOUT=", "OPTIONS=", "PARAMETERS=", "DEFAULTS=", "PAUSE=", "VIDEO=",
        "DELETE=", "WATCH=", "SOUND=", "RET=", "RETURNCODES=", "STATUSLINE=", "STATUSJUMP=", "STATUSZAP=",
        "IGNOREBELL=", "NOCHECKING=", "COMPLETE=", "DEVICE=", "FRAMETIMEOUT=", "MAXRETRIES=", "TRACELIMIT=",
        "ADAPTIVE=", "ONERROR=", "RERUN=", "LINES="};
    // Must hold before the loop, which indexes both lists by the size of the table.
    ASSERT_EQ(std::size(expected), keywordTable.size());
    for (size_t i = 0; i < keywordTable.size(); ++i) EXPECT_EQ(keywordTable[i].keyword, expected[i]);
}

// Serves two tests: the selection by name or abbreviation, and the search for the nearest keyword
// to a mistyped name.
struct Selection {
    const char* name;
    const char* keyword;   // nullptr: no entry
};

// A whole name wins over an earlier beginning: RET gives RET= although RETRY= comes first in the
// table, and RETR is needed to abbreviate RETRY=. The empty name begins every entry and so gives
// the first one, SEND=. Case does not matter, but a trailing blank does, so "PACING " selects
// nothing.
const Selection kSelections[] = {
    {"SEN", "SEND="},    {"REC", "RECEIVE="}, {"ENT", "ENTER="},       {"ERR", "ERRORCHECK="},
    {"P", "PACING="},    {"B", "BUFFERSIZE="}, {"RETR", "RETRY="},     {"RET", "RET="},
    {"RE", "RECEIVE="},  {"", "SEND="},        {"pacing", "PACING="},  {"Pr2", "PR2AMBLE="},
    {"DEV", "DEVICE="},  {"D", "DLY="},        {"FRAMET", "FRAMETIMEOUT="}, {"FRAME", "FRAMESIZE="},
    {"MAX", "MAXRETRIES="},        {"STATUSJ", "STATUSJUMP="}, {"COMPLETE", "COMPLETE="},
    {"PACING ", nullptr}, {"XYZ", nullptr},    {"SENDX", nullptr},
    {"TRAC", "TRACEFILE="}, {"TRACEL", "TRACELIMIT="}, {"AD", "ADR="}, {"ADA", "ADAPTIVE="},
};

TEST(KeywordTable, NamesSelectWholeEntriesFirstThenTheFirstBeginning) {
    for (const Selection& s : kSelections) {
        const KeywordEntry* entry = SelectKeyword(s.name);
        // A null entry is turned into a word before the comparison, so a miss is reported as text.
        // The word cannot be mistaken for an entry, because the keywords in the table end with an
        // equals sign.
        std::string_view selected = entry ? entry->keyword : "none";
        EXPECT_EQ(selected, s.keyword ? s.keyword : "none") << s.name;
    }
}

void Apply(Run& run, std::string_view line) {
    ApplyKeywordLine(KeywordTarget{run.settings, run.terminal, run.runState, run.console}, line, false, 1);
}

// One line, the setting to look at, and the value it must have. Where a line sets several fields,
// the reader packs them into one number: BITS=7E2 has data code 2, parity code 2 and stop code 1,
// which makes 221, and TIMEOUT=30 has 30 seconds and 1 retry, which makes 3001.
struct ValueCase {
    const char* line;
    // Widens the setting to 64 bits, so that fields of different types, enumerations included,
    // share one table. The lambdas capture nothing, which is what lets them convert to this plain
    // function pointer.
    int64_t (*field)(const Settings& settings);
    // Packed values unpack by their factors. RET=0,8,4 expects 8 * 100 + 4 * 10 + 1 = 841, where
    // the last 1 says that a partial code was given. DELETE=80 expects 1 * 1000 + 80 = 1080, the
    // switch and then the column.
    int64_t expected;
};

// Numbers outside a range mostly move to its nearest end: TMO=2,50 becomes 5 seconds and 10
// retries, or 510. TRACELIMIT=-1 is an exception and gives the upper limit, 65535. XCLOCK= turns
// row and column into a cell counted from 0, so 25,80 is 24 * 80 + 79 = 1999, and column 81 of row
// 1 simply runs on to cell 80. A line that touches another setting, such as PACING=50 read for the
// trace limit, checks a default.
const ValueCase kValueCases[] = {
    {"  pacing=120", [](const Settings& settings) -> int64_t { return int64_t{settings.pacing}; }, 120},
    {"PACING=-5", [](const Settings& settings) -> int64_t { return int64_t{settings.pacing}; }, 1},
    {"PACING=0", [](const Settings& settings) -> int64_t { return int64_t{settings.pacing}; }, 1},
    {"PACING= 77x", [](const Settings& settings) -> int64_t { return int64_t{settings.pacing}; }, 77},
    {"TYPEAHEAD=2001", [](const Settings& settings) -> int64_t { return int64_t{settings.pacing}; }, 2000},
    {"BLOCKSIZE=100", [](const Settings& settings) -> int64_t { return int64_t{settings.blockSize}; }, 200},
    {"FRAMESIZE=5000", [](const Settings& settings) -> int64_t { return int64_t{settings.blockSize}; }, 1914},
    {"DLY=51", [](const Settings& settings) -> int64_t { return int64_t{settings.frameDelay}; }, 50},
    {"ERR=CHECKSUM", [](const Settings& settings) -> int64_t { return int64_t{settings.errorCheck}; }, 1},
    {"ERR=crc", [](const Settings& settings) -> int64_t { return int64_t{settings.errorCheck}; }, 2},
    {"ERR=XX", [](const Settings& settings) -> int64_t { return int64_t{settings.errorCheck}; }, 0},
    {"TRM=3101", [](const Settings& settings) -> int64_t { return int64_t{settings.termType}; }, 1},
    {"TRM=ansi", [](const Settings& settings) -> int64_t { return int64_t{settings.termType}; }, 3},
    {"TERMTYPE=TV950", [](const Settings& settings) -> int64_t { return int64_t{settings.termType}; }, 4},
    {"TRM=HYDRA", [](const Settings& settings) -> int64_t { return int64_t{settings.termType}; }, 5},
    {"TRM=QQ", [](const Settings& settings) -> int64_t { return int64_t{settings.termType}; }, 2},
    {"TERMTYPE=AUTO", [](const Settings& settings) -> int64_t { return int64_t{settings.termType}; }, 0},
    {"TRM=au", [](const Settings& settings) -> int64_t { return int64_t{settings.termType}; }, 0},
    {"PORT=0", [](const Settings& settings) -> int64_t { return int64_t{settings.portNumber}; }, 1},
    {"COM=9", [](const Settings& settings) -> int64_t { return int64_t{settings.portNumber}; }, 8},
    {"PORT=258", [](const Settings& settings) -> int64_t { return int64_t{settings.portNumber}; }, 8},
    {"ADDRESS=2f8", [](const Settings& settings) -> int64_t { return int64_t{settings.portAddress}; }, 0x2F8},
    {"ADR=0x2F8", [](const Settings& settings) -> int64_t { return int64_t{settings.portAddress}; }, 0},
    {"ADR=FFFF", [](const Settings& settings) -> int64_t { return int64_t{settings.portAddress}; }, 0xFFFF},
    {"IRQ=16", [](const Settings& settings) -> int64_t { return int64_t{settings.portIrq}; }, 15},
    {"BAUD=9600", [](const Settings& settings) -> int64_t { return int64_t{settings.baudDivisor}; }, 12},
    {"BAUD=96", [](const Settings& settings) -> int64_t { return int64_t{settings.baudDivisor}; }, 12},
    {"BAUD=96XY", [](const Settings& settings) -> int64_t { return int64_t{settings.baudDivisor}; }, 12},
    {"BAUD=110", [](const Settings& settings) -> int64_t { return int64_t{settings.baudDivisor}; }, 1},
    {"SPEED=2400", [](const Settings& settings) -> int64_t { return int64_t{settings.baudDivisor}; }, 48},
    {"BAUD=19200", [](const Settings& settings) -> int64_t { return int64_t{settings.baudGiven}; }, 1},
    {"BITS=7E2", [](const Settings& settings) -> int64_t { return settings.dataBitsCode * 100 + settings.parityCode * 10 + settings.stopBitsCode; }, 221},
    {"BITS=8N1", [](const Settings& settings) -> int64_t { return settings.dataBitsCode * 100 + settings.parityCode * 10 + settings.stopBitsCode; }, 300},
    {"BTS=7o", [](const Settings& settings) -> int64_t { return settings.dataBitsCode * 100 + settings.parityCode * 10 + settings.stopBitsCode; }, 210},
    {"BITS=8S", [](const Settings& settings) -> int64_t { return int64_t{settings.parityCode}; }, 4},
    {"BITS=8M", [](const Settings& settings) -> int64_t { return int64_t{settings.parityCode}; }, 3},
    {"XCLOCK=25,80,X", [](const Settings& settings) -> int64_t { return int64_t{settings.xclockCell}; }, 1999},
    {"CLK=1,1,*", [](const Settings& settings) -> int64_t { return int64_t{settings.xclockChar}; }, '*'},
    {"CLK=1,81,*", [](const Settings& settings) -> int64_t { return int64_t{settings.xclockCell}; }, 80},
    {"CLK=2,3", [](const Settings& settings) -> int64_t { return int64_t{settings.xclockChar}; }, 0},
    {"TIMEOUT=30", [](const Settings& settings) -> int64_t { return settings.timeoutSeconds * 100 + settings.timeoutRetries; }, 3001},
    {"TMO=2,50", [](const Settings& settings) -> int64_t { return settings.timeoutSeconds * 100 + settings.timeoutRetries; }, 510},
    {"TMO=200,0", [](const Settings& settings) -> int64_t { return settings.timeoutSeconds * 100 + settings.timeoutRetries; }, 15001},
    {"PAUSE=1001", [](const Settings& settings) -> int64_t { return int64_t{settings.pauseSeconds}; }, 1000},
    {"PAUSE=-1", [](const Settings& settings) -> int64_t { return int64_t{settings.pauseSeconds}; }, 0},
    {"PAUSE=0", [](const Settings& settings) -> int64_t { return int64_t{settings.pauseSeconds}; }, 0},
    {"DELETE=80", [](const Settings& settings) -> int64_t { return settings.crlfStrip * 1000 + settings.crlfStripColumn; }, 1080},
    {"RET=0,4", [](const Settings& settings) -> int64_t { return settings.successCode * 100 + settings.errorCode; }, 4},
    {"RETURNCODES=5", [](const Settings& settings) -> int64_t { return settings.successCode * 100 + settings.errorCode; }, 500},
    {"RETURNCODES=300,2", [](const Settings& settings) -> int64_t { return int64_t{settings.successCode}; }, 300},
    {"RET=-1,-2", [](const Settings& settings) -> int64_t { return int64_t{settings.errorCode}; }, -2},
    {"RET=0", [](const Settings& settings) -> int64_t { return settings.successCode * 100 + settings.errorCode; }, 0},
    // Numbers beyond a 16- or 32-bit word stay beyond the range: clamped, never wrapped.
    {"MAXRETRIES=65536", [](const Settings& settings) -> int64_t { return int64_t{settings.maxRetries}; }, 9999},
    {"MAXRETRIES=70000", [](const Settings& settings) -> int64_t { return int64_t{settings.maxRetries}; }, 9999},
    {"FRAMETIMEOUT=65536", [](const Settings& settings) -> int64_t { return FrameTimeoutSeconds(settings); }, 3600},
    {"FRAMETIMEOUT=99999999999999", [](const Settings& settings) -> int64_t { return FrameTimeoutSeconds(settings); }, 3600},
    {"TIMEOUT=-5,-3", [](const Settings& settings) -> int64_t { return settings.timeoutSeconds * 100 + settings.timeoutRetries; }, 501},
    {"TIMEOUT=65541,65537", [](const Settings& settings) -> int64_t { return settings.timeoutSeconds * 100 + settings.timeoutRetries; }, 15010},
    {"PACING=65536", [](const Settings& settings) -> int64_t { return int64_t{settings.pacing}; }, 2000},
    {"BLK=-1", [](const Settings& settings) -> int64_t { return int64_t{settings.blockSize}; }, 200},
    {"DLY=65536", [](const Settings& settings) -> int64_t { return int64_t{settings.frameDelay}; }, 50},
    {"PAUSE=4294967295", [](const Settings& settings) -> int64_t { return int64_t{settings.pauseSeconds}; }, 1000},
    {"PORT=-1", [](const Settings& settings) -> int64_t { return int64_t{settings.portNumber}; }, 1},
    {"IRQ=256", [](const Settings& settings) -> int64_t { return int64_t{settings.portIrq}; }, 15},
    {"TRACELIMIT=4294967296", [](const Settings& settings) -> int64_t { return int64_t{settings.traceLimitMegabytes}; }, 65535},
    {"LINES=3", [](const Settings& settings) -> int64_t { return int64_t{settings.lines}; }, 3},
    {"LI=32", [](const Settings& settings) -> int64_t { return int64_t{settings.lines}; }, 32},
    {"lines= 1", [](const Settings& settings) -> int64_t { return int64_t{settings.lines}; }, 1},
    {"RET=0,8,4", [](const Settings& settings) -> int64_t { return settings.errorCode * 100 + settings.partialCode * 10 + settings.partialCodeGiven; }, 841},
    {"RET=0,8", [](const Settings& settings) -> int64_t { return int64_t{settings.partialCodeGiven}; }, 0},
    {"ONERROR=CONTINUE", [](const Settings& settings) -> int64_t { return int64_t{settings.continueOnError}; }, 1},
    {"ONERROR=co", [](const Settings& settings) -> int64_t { return int64_t{settings.continueOnError}; }, 1},
    {"ONERROR=STOP", [](const Settings& settings) -> int64_t { return int64_t{settings.continueOnError}; }, 0},
    {"ONERROR=MAYBE", [](const Settings& settings) -> int64_t { return int64_t{settings.continueOnError}; }, 0},
    {"PS2=yes", [](const Settings& settings) -> int64_t { return int64_t{settings.ps2Ports}; }, 1},
    {"PS2=N", [](const Settings& settings) -> int64_t { return int64_t{settings.ps2Ports}; }, 0},
    {"STATUSJUMP=Y", [](const Settings& settings) -> int64_t { return int64_t{settings.statusJump}; }, 1},
    {"STATUSZAP=y", [](const Settings& settings) -> int64_t { return int64_t{settings.statusZap}; }, 1},
    {"IGNOREBELL=Y", [](const Settings& settings) -> int64_t { return int64_t{settings.ignoreBell}; }, 1},
    {"VIDEO=BW", [](const Settings& settings) -> int64_t { return int64_t{settings.monochrome}; }, 1},
    {"NETWORK=NONE", [](const Settings& settings) -> int64_t { return static_cast<int64_t>(settings.portKind); }, static_cast<int64_t>(PortKind::Nasi)},
    {"NETWORK=int14", [](const Settings& settings) -> int64_t { return static_cast<int64_t>(settings.portKind); }, static_cast<int64_t>(PortKind::Int14)},
    {"NETWORK=LOCAL", [](const Settings& settings) -> int64_t { return static_cast<int64_t>(settings.portKind); }, static_cast<int64_t>(PortKind::Local)},
    {"SOUND=OFF", [](const Settings& settings) -> int64_t { return int64_t{settings.pauseSeconds}; }, 3},
    {"FRAMETIMEOUT=0", [](const Settings& settings) -> int64_t { return FrameTimeoutSeconds(settings); }, 0},
    {"FRAMETIMEOUT=2", [](const Settings& settings) -> int64_t { return FrameTimeoutSeconds(settings); }, 5},
    {"FRAMETIMEOUT=250", [](const Settings& settings) -> int64_t { return FrameTimeoutSeconds(settings); }, 250},
    {"FRAMETIMEOUT=4000", [](const Settings& settings) -> int64_t { return FrameTimeoutSeconds(settings); }, 3600},
    {"FRAMETIMEOUT=auto", [](const Settings& settings) -> int64_t { return FrameTimeoutSeconds(settings); }, 100},
    {"MAXRETRIES=0", [](const Settings& settings) -> int64_t { return int64_t{settings.maxRetries}; }, 0},
    {"MAXRETRIES=5", [](const Settings& settings) -> int64_t { return int64_t{settings.maxRetries}; }, 5},
    {"MAXRETRIES=10000", [](const Settings& settings) -> int64_t { return int64_t{settings.maxRetries}; }, 9999},
    {"MAXRETRIES=x", [](const Settings& settings) -> int64_t { return int64_t{settings.maxRetries}; }, 0},
    {"PACING=50", [](const Settings& settings) -> int64_t { return int64_t{settings.traceLimitMegabytes}; }, 256},
    {"TRACELIMIT=0", [](const Settings& settings) -> int64_t { return int64_t{settings.traceLimitMegabytes}; }, 0},
    {"TRACELIMIT=1", [](const Settings& settings) -> int64_t { return int64_t{settings.traceLimitMegabytes}; }, 1},
    {"TRACELIMIT=70000", [](const Settings& settings) -> int64_t { return int64_t{settings.traceLimitMegabytes}; }, 65535},
    {"TRACELIMIT=-1", [](const Settings& settings) -> int64_t { return int64_t{settings.traceLimitMegabytes}; }, 65535},
    {"PACING=50", [](const Settings& settings) -> int64_t { return int64_t{settings.adaptiveFrames}; }, 0},
    {"ADAPTIVE=Y", [](const Settings& settings) -> int64_t { return int64_t{settings.adaptiveFrames}; }, 1},
    {"ADA=yes", [](const Settings& settings) -> int64_t { return int64_t{settings.adaptiveFrames}; }, 1},
    {"no equals sign here", [](const Settings& settings) -> int64_t { return int64_t{settings.pacing}; }, 50},
    {"; PACING=9", [](const Settings& settings) -> int64_t { return int64_t{settings.pacing}; }, 50},
};

// BAUD= stores a divisor, not the rate: 9600 gives 12 and 2400 gives 48, both making 115200 when
// multiplied. The start of the text is enough to select a rate, since 96 and 96XY give 12 as well.
TEST(KeywordValues, RulesAndLimits) {
    for (const ValueCase& c : kValueCases) {
        // A new run for each case, so that a value left by an earlier line cannot make a later one
        // pass and the rows about defaults see untouched settings.
        TestRun run;
        Apply(run, c.line);
        EXPECT_EQ(c.field(run.settings), c.expected) << c.line;
    }
}

struct TextCase {
    const char* line;
    // A pointer to the text member, so one loop can check different settings.
    const std::string Settings::*field;
    const char* expected;
};

// "=IND$FILE PUT" has an empty name and therefore goes to SEND=. A semicolon starts a comment at
// the beginning of a line only; inside a value it is kept, as is the blank right after the equals
// sign.
const TextCase kTextCases[] = {
    {"=IND$FILE PUT", &Settings::sendCommand, "IND$FILE PUT"},
    {"RE=X", &Settings::receiveCommand, "X"},
    {"OPTIONS= ASCII CRLF ; kept", &Settings::hostOptions, " ASCII CRLF ; kept"},
    {"DEFAULTS=BINARY", &Settings::hostOptions, "BINARY"},
    {"LOGFILE=/tmp/j.log", &Settings::journalFile, "/tmp/j.log"},
    {"TRC=t.trc", &Settings::traceFile, "t.trc"},
    {"DEV=/dev/ttyUSB0", &Settings::device, "/dev/ttyUSB0"},
    // A device path loses the blanks a hand edit left after it; other texts keep theirs.
    {"DEVICE=/dev/pts/3  ", &Settings::device, "/dev/pts/3"},
    {"DEVICE=host:23,telnet:h:23 ", &Settings::device, "host:23,telnet:h:23"},
    {"DEVICE=   ", &Settings::device, ""},
    {"DEVICE=/dev/ttyS1\t", &Settings::device, "/dev/ttyS1"},
    {"DEVICE=/dev/ttyS1 \t ", &Settings::device, "/dev/ttyS1"},
    {"LOGFILE=j.log ", &Settings::journalFile, "j.log "},
};

// A later ADAPTIVE= (a command-line setting after the parameter file) undoes an earlier Y.
TEST(KeywordValues, AdaptiveFramesTurnOffAgain) {
    // An empty value and a word other than yes both switch the setting off.
    for (const char* off : {"ADAPTIVE=N", "ADAPTIVE=", "ADAPTIVE=off"}) {
        TestRun run;
        // The setting is off by default, so it has to be on first or the check below would prove
        // nothing.
        Apply(run, "ADAPTIVE=Y");
        Apply(run, off);
        EXPECT_FALSE(run.settings.adaptiveFrames) << off;
    }
}

// Until FRAMETIMEOUT= is given, the limit follows TIMEOUT=: its seconds times
// (its retries + 2), whatever order the two come in; AUTO goes back to that.
TEST(KeywordValues, FrameTimeoutFollowsTimeoutUntilGiven) {
    // The steps share one run because the subject is what an earlier line leaves behind for a
    // later one.
    TestRun run;
    EXPECT_EQ(run.settings.maxRetries, 20);
    EXPECT_EQ(FrameTimeoutSeconds(run.settings), 20u * (3 + 2));
    Apply(run, "TIMEOUT=150,10");
    // 150 seconds times 10 + 2 gives 1800, well above the 100 of the defaults.
    EXPECT_EQ(FrameTimeoutSeconds(run.settings), 150u * 12);
    Apply(run, "FRAMETIMEOUT=30");
    // The new timeout is stored but must not move the limit while a given one is in force; it
    // shows again once AUTO is back.
    Apply(run, "TIMEOUT=5,1");
    EXPECT_EQ(FrameTimeoutSeconds(run.settings), 30u);
    Apply(run, "FRAMETIMEOUT= AUTO");
    // Uses the latest timeout, 5 seconds times 1 + 2 = 15, and not the one that held before
    // FRAMETIMEOUT= was given. The blank before AUTO does no harm.
    EXPECT_EQ(FrameTimeoutSeconds(run.settings), 5u * 3);
}

TEST(KeywordValues, TextsKeepEveryCharacterButADevicesTrailingBlanks) {
    for (const TextCase& c : kTextCases) {
        TestRun run;
        Apply(run, c.line);
        EXPECT_EQ(run.settings.*c.field, c.expected) << c.line;
    }
}

TEST(KeywordValues, KeysAreReadInTheirNotation) {
    TestRun run;
    // RETR selects RETRY=, and the key it sets is redisplayKey.
    Apply(run, "RETR=^M");
    // The blank at the end belongs to the key, so this ENTER key has two bytes.
    Apply(run, "ENTER=^M ");
    // The cancel key may be empty, unlike the ENTER key, where an empty value ends the run.
    Apply(run, "CANCEL=");
    Apply(run, "PST=<1B 32>");
    EXPECT_EQ(run.settings.redisplayKey.count, 1);
    EXPECT_EQ(run.settings.redisplayKey.bytes[0], 0x0D);
    EXPECT_EQ(run.settings.enterKey.count, 2);
    EXPECT_EQ(run.settings.enterKey.bytes[1], ' ');
    EXPECT_EQ(run.settings.cancelKey.count, 0);
    EXPECT_EQ(run.settings.postamble.count, 2);
    EXPECT_EQ(run.settings.postamble.bytes[1], 0x32);
}

// A line that must be refused, the line number it is said to come from, and the exact message,
// including its odd spacing.
struct ErrorCase {
    const char* line;
    int lineNumber;
    const char* message;
};

// Some bad values would look valid if cut to a smaller word: 65556 - 65536 = 20 would be a legal
// DELETE= column, and 4294967297 would become XCLOCK row 1. They must be refused on their full
// value. RET=44,300 is refused although both codes are in range, because 300 - 256 = 44 would give
// failure the same exit byte as success. MAXRETRIES= is lopsided: -1 is refused, while a number
// that is too large is clamped.
const ErrorCase kErrorCases[] = {
    {"PACING =120", 4, "Invalid parameter \"PACING =120\" on line 4 of parm file."},
    {"  XYZ=1", 0, "Invalid parameter \"XYZ=1\" on the command line."},
    {"SEND=", 1, "Option SEN= cannot be empty."},
    {"REC=", 1, "Option REC= cannot be empty."},
    {"ENTER=", 1, "Option ENT= cannot be empty."},
    {"ENTER=<>", 1, "Option ENT= cannot be empty."},
    {"RHT=", 1, "Option RHT= cannot be empty."},
    {"ENTER=^", 6, "Bad key definition \"^\" on line 6 of parm file."},
    {"ENTER=<1B 5B", 6, "Bad key definition \"<1B 5B\" on line 6 of parm file."},
    {"BAUD=300", 1, "Illegal baud rate specified."},
    {"BAUD=", 1, "Illegal baud rate specified."},
    {"XCLOCK=26,1,X", 1, "Illegal XCLOCK position."},
    {"XCLOCK=0,1,X", 1, "Illegal XCLOCK position."},
    {"XCLOCK=1,1, ", 1, "The XCLOCK scan character may not be a SPACE."},
    {"DELETE=19", 1, "Illegal CRLF strip position."},
    {"DELETE=201", 1, "Illegal CRLF strip position."},
    {"DELETE=-5", 1, "Illegal CRLF strip position."},
    // Out of range, refused rather than wrapped into range.
    {"DELETE=65556", 1, "Illegal CRLF strip position."},
    {"XCLOCK=4294967297,1,X", 1, "Illegal XCLOCK position."},
    {"MAXRETRIES=-1", 2, "Invalid parameter \"MAXRETRIES=-1\" on line 2 of parm file."},
    {"FRAMETIMEOUT=-1", 3, "Invalid parameter \"FRAMETIMEOUT=-1\" on line 3 of parm file."},
    {"RET=0,256", 0, "Invalid parameter \"RET=0,256\" on line 0 of parm file."},
    {"RET=44,300", 0, "Invalid parameter \"RET=44,300\" on line 0 of parm file."},
    {"RET=0,65536", 0, "Invalid parameter \"RET=0,65536\" on line 0 of parm file."},
    {"RETURNCODES=-32769,1", 0, "Invalid parameter \"RETURNCODES=-32769,1\" on line 0 of parm file."},
    {"ADR=12345", 1, "Invalid parameter \"ADR=12345\" on line 1 of parm file."},
    // A number of lines outside 1..32 is refused, never cut to the nearest.
    {"LINES=0", 2, "Invalid parameter \"LINES=0\" on line 2 of parm file."},
    {"LINES=33", 2, "Invalid parameter \"LINES=33\" on line 2 of parm file."},
    {"LINES=-4", 2, "Invalid parameter \"LINES=-4\" on line 2 of parm file."},
    {"LINES=four", 2, "Invalid parameter \"LINES=four\" on line 2 of parm file."},
    {"NOCHECKING=Y", 1, "Must first specify ERR=CHK or ERR=CRC before NOCHECKING=Y"},
    {"COMPLETE=123456789012345678901", 1, " Completion String more than 20 chars. "},
};

TEST(KeywordValues, BadValuesEndTheRunWithTheirMessage) {
    for (const ErrorCase& c : kErrorCases) {
        TestRun run;
        // Built here instead of going through Apply, because the cases need their own line
        // numbers.
        KeywordTarget target{run.settings, run.terminal, run.runState, run.console};
        EXPECT_EQ(FatalMessageOf([&] { ApplyKeywordLine(target, c.line, false, c.lineNumber); }), c.message) << c.line;
    }
}

// One run is enough, since a refused line must leave the settings as they were; the empty
// hostOptions further down confirms it.
TEST(KeywordValues, OverlongTextsAreRefusedNamingTheKeyword) {
    TestRun run;
    KeywordTarget target{run.settings, run.terminal, run.runState, run.console};
    std::string hostText(80, 'H');
    EXPECT_EQ(FatalMessageOf([&] { ApplyKeywordLine(target, "SEND=" + hostText, false, 0); }), "Value too long for SEND=.");
    // PARA is an abbreviation, yet the message names the full keyword it selected.
    EXPECT_EQ(FatalMessageOf([&] { ApplyKeywordLine(target, "PARA=" + hostText, false, 0); }),
              "Value too long for PARAMETERS=.");
    EXPECT_EQ(run.settings.hostOptions, "");
    std::string path(4096, 'p');
    EXPECT_EQ(FatalMessageOf([&] { ApplyKeywordLine(target, "TRC=" + path, false, 0); }), "Value too long for TRC=.");
    // One character less than the path refused above, 4095 instead of 4096, is accepted. The empty
    // message means that no fatal error was raised.
    EXPECT_EQ(FatalMessageOf([&] { ApplyKeywordLine(target, "LOGFILE=" + path.substr(1), false, 0); }), "");
    EXPECT_EQ(run.settings.journalFile.size(), 4095u);
}

// The order matters: the same NOCHECKING=Y without an ERR= line before it ends the run.
TEST(KeywordValues, NoCheckingNeedsAMethodFirst) {
    TestRun run;
    Apply(run, "ERR=CRC");
    Apply(run, "NOCHECKING=Y");
    EXPECT_TRUE(run.settings.noChecking);
}

TEST(KeywordValues, CompletionStringsReplaceTheBuiltInOnesUpToTen) {
    TestRun run;
    EXPECT_EQ(run.settings.completionCount, 0);
    // Exactly 20 characters, the longest string accepted.
    Apply(run, "COMPLETE=12345678901234567890");
    EXPECT_EQ(run.settings.completionCount, 1);
    EXPECT_EQ(run.settings.completionStrings[0], "12345678901234567890");
    // Nine more make ten. The repeated text takes a place each time, so duplicates count towards
    // the limit.
    for (int i = 1; i < 10; ++i) Apply(run, "COMPLETE=DONE");
    // The eleventh string ends the run; it does not push out an older one.
    EXPECT_EQ(FatalMessageOf([&] { Apply(run, "COMPLETE=MORE"); }), " Too many COMPLETE strings specified!");
}

// NETWORK= goes by the first letter of its value and can be changed again by a later line. WATCH=
// differs: once it is on, a later N does not switch it off.
TEST(KeywordValues, NetworkReplacesThePortDriverAndWatchStaysOn) {
    TestRun run;
    // The choice takes effect where the driver selects the table, before the port opens.
    Apply(run, "NETWORK=I");
    // The keyword only stores portKind, so the driver table has to be selected again after each
    // change before it can be checked.
    SelectPortDriver(run.port);
    // Each driver table has its own OpenPort, so comparing that function pointer tells which table
    // is in place.
    EXPECT_EQ(run.port.driver.OpenPort, Int14PortDriver.OpenPort);
    Apply(run, "NETWORK=X");   // a letter that names no driver, and no letter, change nothing
    Apply(run, "NETWORK=");
    EXPECT_EQ(run.settings.portKind, PortKind::Int14);
    SelectPortDriver(run.port);
    EXPECT_EQ(run.port.driver.OpenPort, Int14PortDriver.OpenPort);
    Apply(run, "NETWORK=local");   // a command line can undo a file's NASI or INT14
    SelectPortDriver(run.port);
    EXPECT_EQ(run.port.driver.OpenPort, LocalPortDriver.OpenPort);
    Apply(run, "WATCH=Y");
    Apply(run, "WATCH=N");
    EXPECT_TRUE(run.settings.watch);
}

TEST(KeywordValues, EchoOnlyTracesAndChangesNothing) {
    TestRun run;
    KeywordTarget target{run.settings, run.terminal, run.runState, run.console};
    ApplyKeywordLine(target, "PACING=9", true, 1);
    // An empty SEND= ends the run when it is applied. Here it must pass quietly, which shows that
    // the handler's checks are skipped along with its changes.
    ApplyKeywordLine(target, "SEND=", true, 1);
    // Still the default of 50; the 9 was not stored.
    EXPECT_EQ(run.settings.pacing, 50);
    EXPECT_EQ(run.settings.sendCommand, "IND$FILE PTP");
}

// One line a setting with all its aliases on it, in table order; the settings that
// only mattered on DOS hardware under their own heading; every line within 80 columns.
TEST(KeywordSummary, OneLineASettingWithItsAliasesWithinEightyColumns) {
    // Reads the help text back line by line and collects the keywords it lists, to compare them
    // with the table at the end.
    std::istringstream summary(KeywordSummary());
    std::vector<std::string> listed;
    bool underDosHeading = false;
    for (std::string line; std::getline(summary, line);) {
        EXPECT_LE(line.size(), 80u) << line;
        if (line == kDosOnlyHeading) underDosHeading = true;
        // On a line without an equals sign, find gives npos and substr takes the whole line, which
        // then normally selects no keyword.
        const KeywordEntry* first = SelectKeyword(line.substr(0, line.find('=')));
        // The check for an empty line is needed, because an empty name would select SEND=.
        // Headings and other lines that name no keyword are passed over.
        if (line.empty() || line == kDosOnlyHeading || !first) continue;
        // rfind with position 0 tests for a beginning: the line must start with the aliases in
        // table order, followed by at least two blanks.
        EXPECT_EQ(line.rfind(AliasNames(*first) + "  ", 0), 0u) << line;
        EXPECT_EQ(first->setting->dosOnly, underDosHeading) << line;
        // Adds the whole alias group of the setting, so a setting with two lines in the help puts
        // its keywords on the list twice.
        for (const KeywordEntry& entry : keywordTable)
            if (entry.setting == first->setting) listed.emplace_back(entry.keyword);
    }
    // Multisets keep duplicates, so a setting that is missing and one that is listed twice both
    // show up as a difference, whatever the order.
    std::multiset<std::string> once(listed.begin(), listed.end()), table;
    for (const KeywordEntry& entry : keywordTable) table.emplace(entry.keyword);
    EXPECT_EQ(once, table);
    // The newline in front ties the match to the start of a line.
    EXPECT_NE(KeywordSummary().find("\nBUFFERSIZE=, TYPEAHEAD=, KEYBOARDBUFFER=, PACING=  "), std::string::npos);
    EXPECT_NE(KeywordSummary().find(std::string(kDosOnlyHeading) + "\nADR=, ADDRESS=      "), std::string::npos);
}

// The help lines take their ranges and defaults from where the settings write
// them: none is left with a fact unfilled, and a range or default moved there moves here.
TEST(KeywordSummary, RangesAndDefaultsComeFromTheSettings) {
    std::string summary = KeywordSummary();
    // An opening brace marks a place where a fact should have been filled in, so none may be left
    // in the finished text.
    EXPECT_EQ(summary.find('{'), std::string::npos) << summary;
    // Samples from several settings. A changed limit or default has to be changed here too, and
    // the 20,3 here matches the 20 seconds and 3 retries behind the 100 second default of the
    // frame limit.
    for (std::string_view expected : {"type-ahead, 1..2000 (50)", "frame wait in seconds 5..150, retries 1..10 (default 20,3)",
                                      "key definition of ENTER (default ^M)", "(default none)", "up to 10 (COMPLETE, INW0001I)",
                                      "0 or 5..3600 (default AUTO)", "each on its own line, 1..32 (default 1)"})
        EXPECT_NE(summary.find(expected), std::string::npos) << expected;
}

// Every setting names one of its own keywords for --check, and aliases share a handler.
TEST(KeywordTable, EachSettingIsShownUnderOneOfItsKeywords) {
    for (const KeywordEntry& entry : keywordTable) {
        // The stored keyword ends with an equals sign, which has to go because SelectKeyword takes
        // the bare name.
        const KeywordEntry* shown = SelectKeyword(entry.setting->keyword.substr(0, entry.setting->keyword.size() - 1));
        // Stops the test before the pointer is used below.
        ASSERT_NE(shown, nullptr) << entry.keyword;
        EXPECT_EQ(shown->setting, entry.setting) << entry.keyword;
        // Aliases must share the handler as well as the setting; otherwise two spellings of one
        // setting could treat the same value differently.
        EXPECT_EQ(shown->apply, entry.apply) << entry.keyword;
    }
}

// A name that selects no keyword but is a slip away from one names it; a name
// far from every keyword names none.
TEST(KeywordTable, NearestKeywordForAMistypedName) {
    // One wrong, missing, extra or swapped letter still finds its keyword, and so does MAXRETRYS,
    // which is two steps away from MAXRETRIES. "PACING " is found here although the selection
    // itself refuses it, so a stray blank gets useful advice. A null pointer means that no keyword
    // is near enough.
    const Selection cases[] = {
        {"TERMTIPE", "TERMTYPE="}, {"termtipe", "TERMTYPE="}, {"DEVCIE", "DEVICE="},   {"PACING ", "PACING="},
        {"TRACEFILES", "TRACEFILE="}, {"PCING", "PACING="}, {"MAXRETRYS", "MAXRETRIES="},
        {"BOGUS", nullptr},        {"XYZ", nullptr},          {"HOSTNAME", nullptr},
    };
    for (const Selection& c : cases) {
        const KeywordEntry* entry = NearestKeyword(c.name);
        EXPECT_EQ(entry ? entry->keyword : "none", c.keyword ? c.keyword : "none") << c.name;
    }
}

TEST(KeywordValues, AnUnknownKeywordEndsTheRunWithAdviceWhenOneIsNear) {
    TestRun run;
    EXPECT_EQ(FatalMessageOf([&] { Apply(run, "TERMTIPE=ANSI"); }),
              "Invalid parameter \"TERMTIPE=ANSI\" on line 1 of parm file.");
    // The advice is kept apart from the message, so the message has the same form with or without
    // it. It repeats the name as it was typed.
    EXPECT_EQ(run.runState.advice, std::vector<std::string>{"TERMTIPE: did you mean TERMTYPE=?"});
    // Needs a run of its own, because the advice from the first one stays in its runState.
    TestRun far;
    EXPECT_NE(FatalMessageOf([&] { Apply(far, "BOGUS=1"); }), "");
    EXPECT_TRUE(far.runState.advice.empty());
}

// The returned entry tells the caller which keyword a line meant, even when the name was
// abbreviated. Null means that the line held no setting and was ignored, which is not an error.
TEST(KeywordValues, ApplyingALineGivesTheEntryItSelected) {
    TestRun run;
    KeywordTarget target{run.settings, run.terminal, run.runState, run.console};
    EXPECT_EQ(ApplyKeywordLine(target, "  p=9", false, 1)->keyword, "PACING=");
    // Echoing still selects and returns the entry, though it changes nothing.
    EXPECT_EQ(ApplyKeywordLine(target, "RETR=^M", true, 1)->keyword, "RETRY=");
    for (const char* ignored : {"", "   ", "; PACING=1", "no equals sign"})
        EXPECT_EQ(ApplyKeywordLine(target, ignored, false, 1), nullptr) << ignored;
    // The 9 from the first line is still there, so the commented PACING=1 was not applied.
    EXPECT_EQ(run.settings.pacing, 9);
}

// What --check shows: the value in force, in the form a line would give it.
TEST(KeywordValues, ValueTextsShowTheSettingInForce) {
    TestRun run;
    // These lines go to one run, since they concern different settings. The two COMPLETE= lines
    // add up, and the second has a comma to show that its text is not split.
    for (const char* line : {"ERR=CRC", "BAUD=19200", "BITS=7E2", "XCLOCK=25,80,X", "TIMEOUT=30", "ADR=2f8",
                             "COMPLETE=DONE", "COMPLETE=OK, FINE", "RET=5", "NETWORK=I", "FRAMETIMEOUT=0"})
        Apply(run, line);
    // The texts show what is stored, not what was typed: 2f8 comes back in capitals, TIMEOUT=30
    // with the retry count it implies, and RET=5 with 0 as the second code. The last two rows and
    // PORT show settings that no line has touched, with words in brackets where there is no value.
    const std::pair<const char*, const char*> shown[] = {
        {"ERRORCHECK", "CRC"},   {"BAUD", "19200"},    {"BITS", "7E2"},
        {"XCLOCK", "25,80,X"},   {"TIMEOUT", "30,1"},  {"ADDRESS", "2F8"},
        {"COMPLETE", "\"DONE\" \"OK, FINE\""},         {"RETURNCODES", "5,0"},
        {"NETWORK", "INT14"},    {"FRAMETIMEOUT", "0 (no limit)"},
        {"TERMTYPE", "VT100"},   {"ENTER", "^M"},      {"PORT", "(none)"},
        {"DELETE", "(off)"},     {"WATCH", "N"},
    };
    for (const auto& [keyword, value] : shown)
        EXPECT_EQ(SelectKeyword(keyword)->setting->valueText(run.settings), value) << keyword;
    // The first run already has its own completion strings and frame limit, so the built-in
    // strings and the calculated limit need an untouched one.
    TestRun fresh;
    EXPECT_EQ(SelectKeyword("COMPLETE")->setting->valueText(fresh.settings), "\"COMPLETE\" \"INW0001I\" (built in)");
    // AUTO shows the limit it works out to: 20 seconds times 3 + 2 retries is 100.
    EXPECT_EQ(SelectKeyword("FRAMETIMEOUT")->setting->valueText(fresh.settings), "AUTO (100 s)");
}

}  // namespace
