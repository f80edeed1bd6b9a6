// Frame recognition, time-outs, the X-clock, paced typing and the keys around the
// host command, on the scripted port and the simulated clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "console/console.h"
#include "console/progress.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "support/fatal_message.h"
#include "support/scripted_port.h"
#include "support/test_run.h"
#include "term/terminal.h"
#include "xfer/frame_codec.h"
#include "xfer/screen_mark.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer.h"
#include "xfer/line_pump.h"

using namespace tavro;

namespace {

std::string GoTo(int column, int row) {
    return "\x1b[" + std::to_string(row + 1) + ";" + std::to_string(column + 1) + "H";
}

// A whole host screen: cleared, the top row painted, the cursor parked.
std::string Screen(const std::string& top, int column, int row) {
    return "\x1b[H\x1b[2J" + top + GoTo(column, row);
}

void SetSequence(TransferState& transfer, uint8_t sequence) {
    transfer.sequence = sequence;
    transfer.sequenceChar = kFrameAlphabet[sequence];
}

// The keys and limits these tests rely on, whatever the built-in defaults.
void UseTestSettings(Settings& settings) {
    settings.timeoutSeconds = 5;
    settings.timeoutRetries = 1;
    settings.pacing = 50;
    settings.enterKey = KeySequence{1, {'\r'}};
    settings.rightKey = KeySequence{3, {0x1B, '[', 'C'}};
    settings.resetKey = KeySequence{1, {0x12}};
    settings.redisplayKey = KeySequence{2, {0x1B, 'r'}};
    settings.termType = kVt100;
}

// A run with those settings, and the transfer whose frames it waits for.
struct WaitRun : TestRun {
    TransferState transfer{terminal, runState, reports, TransferJob{}};

    WaitRun() { UseTestSettings(settings); }

    // Runs the wait; returns the frame type, or None when the wait timed out.
    FrameType Wait(bool showBlockProgress = false) {
        try {
            WaitForFrame(transfer, showBlockProgress);
            return transfer.frameType;
        } catch (const FatalUnwind& unwind) {
            EXPECT_EQ(unwind.message, "Timeout limit reached while waiting for frame.");
            return FrameType::None;
        }
    }

    // Takes in everything scripted so far.
    void PumpAll() {
        while (PumpReceived(terminal, 0)) {
        }
    }

    std::vector<std::string> SentLabels() const {
        std::vector<std::string> labels;
        for (const SentRecord& record : scriptedPort.sent) labels.push_back(record.label);
        return labels;
    }

    std::string SentWithLabel(const std::string& label) const {
        std::string all;
        for (const SentRecord& record : scriptedPort.sent) {
            if (record.label == label) all += record.bytes;
        }
        return all;
    }

    // What a converter sends every `every` ticks from now up to `until`: a line that
    // is never quiet, and shows no frame.
    void KeepLineBusy(const std::string& bytes, uint32_t every, uint32_t until) {
        for (uint32_t at = every; at <= until; at += every) ScriptArrive(bytes, at);
    }
};

class ScreenWaitTest : public testing::Test, public WaitRun {};

struct RecognitionCase {
    const char* name;
    std::string top;
    int column, row;
    uint8_t sequence;
    FrameType expected;   // None: not recognised
};

TEST_F(ScreenWaitTest, RecognitionRules) {
    const RecognitionCase cases[] = {
        {"first screen", "Caaa", 75, 23, 0, FrameType::Closing},
        {"C with the cursor one left", "Caaa", 74, 23, 0, FrameType::None},
        {"C with another sequence", "Cbaa", 75, 23, 0, FrameType::None},
        {"download frame", "AbFag=Hello", 75, 23, 1, FrameType::Data},
        {"download frame repainted", "AaFag=Hello", 75, 23, 1, FrameType::None},
        {"other letter at the frame end", "Xaaa", 75, 23, 0, FrameType::None},
        {"prompt after aaa", "Baaaaaa", 4, 0, 0, FrameType::Prompt},
        {"prompt with the previous sequence", "Baabaaa", 4, 0, 2, FrameType::None},
        {"prompt with the cursor home", "Baaa   ", 0, 0, 0, FrameType::Prompt},
        {"home prompt needs blanks", "Baaaaaa", 0, 0, 0, FrameType::None},
        {"aab is no prompt", "Baaaaab", 4, 0, 0, FrameType::None},
        {"rejection whatever its sequence", "<aa5aaa", 4, 0, 7, FrameType::Rejected},
        {"rejection with the cursor home", "<aaa   ", 0, 0, 0, FrameType::Rejected},
        {"prompt on another row", "Baaaaaa", 4, 1, 0, FrameType::None},
    };
    for (const RecognitionCase& c : cases) {
        WaitRun run;
        SetSequence(run.transfer, c.sequence);
        run.ScriptArrive(Screen(c.top, c.column, c.row), 1);
        EXPECT_EQ(run.Wait(), c.expected) << c.name;
        bool steps = c.expected != FrameType::None && c.expected != FrameType::Rejected;
        uint8_t advanced = steps ? static_cast<uint8_t>(c.sequence + 1) : c.sequence;
        EXPECT_EQ(run.transfer.sequence, advanced) << c.name;
    }
}

// Whether the "Block status" row of the STATUS box shows the bar of value of maximum.
bool BlockBarShows(const Console& console, unsigned value, unsigned maximum) {
    const int kBlockStatusRow = 14;
    std::string row;
    for (const ConsoleCell& cell : console.cells[kBlockStatusRow]) row += static_cast<char>(cell.ch);
    return row.find(MakeBar(15, static_cast<uint16_t>(value), static_cast<uint16_t>(maximum))) != std::string::npos;
}

TEST_F(ScreenWaitTest, BlockBarFollowsTheRowsOfADownloadFrame) {
    transfer.sequence = 1;
    transfer.sequenceChar = 'b';
    std::string frame = "Ab" + std::string(10 * 80, 'x');   // rows 0 to 10
    ScriptArrive("\x1b[H\x1b[2J", 1);
    for (size_t i = 0; i < frame.size(); i += 80) ScriptArrive(frame.substr(i, 80), 2 + static_cast<uint32_t>(i / 80));
    ScriptArrive(GoTo(75, 23), 20);
    EXPECT_EQ(Wait(true), FrameType::Data);
    EXPECT_TRUE(BlockBarShows(console, 10, 22));
    EXPECT_FALSE(BlockBarShows(console, 0, 1));
}

TEST_F(ScreenWaitTest, OneSilentPeriodIsFatalWithOneRetry) {
    EXPECT_EQ(Wait(), FrameType::None);
    EXPECT_TRUE(scriptedPort.sent.empty());
    EXPECT_EQ(ReadTicks(), 5u * 18);
}

TEST_F(ScreenWaitTest, SilentPeriodsPressRedisplayUntilTheLimit) {
    settings.timeoutRetries = 3;
    ScriptArrive("x", 100);   // traffic between the silent periods restores nothing
    EXPECT_EQ(Wait(), FrameType::None);
    EXPECT_EQ(SentLabels(), (std::vector<std::string>{"REDISP", "REDISP"}));
    EXPECT_EQ(SentWithLabel("REDISP"), "\x1b\x72\x1b\x72");
}

TEST_F(ScreenWaitTest, ScreenIsExaminedAfterASilentPeriod) {
    settings.timeoutRetries = 2;
    ScriptArrive(Screen("Caaa", 75, 23), 0);
    PumpAll();
    EXPECT_EQ(Wait(), FrameType::Closing);
    EXPECT_EQ(SentLabels(), (std::vector<std::string>{"REDISP"}));
}

TEST_F(ScreenWaitTest, XclockScreenCountsOnlyAfterTheClockCameAndWent) {
    settings.xclockEnabled = true;
    settings.xclockCell = 1999;
    settings.xclockChar = 'X';
    ScriptArrive(Screen("Caaa", 75, 23));
    PumpAll();
    EXPECT_EQ(Wait(), FrameType::None);   // matches, but no clock was seen

    transfer.sequence = 0;
    transfer.sequenceChar = 'a';
    ScriptArrive(GoTo(79, 24) + "X" + GoTo(75, 23), 10);
    ScriptArrive(GoTo(79, 24) + " " + GoTo(75, 23), 20);
    EXPECT_EQ(Wait(), FrameType::Closing);
    EXPECT_GE(ReadTicks(), 5u * 18 + 20);
}

TEST_F(ScreenWaitTest, StaleMarkBreaksTheRulesUnlessAnXclockWatches) {
    ScriptArrive(Screen("<aaaaaa", 4, 0));
    EXPECT_EQ(Wait(), FrameType::Rejected);
    MarkScreenStale(terminal, 4);
    EXPECT_EQ(hostScreen.cells[4], '$');
    EXPECT_EQ(Wait(), FrameType::None);

    settings.xclockEnabled = true;
    settings.xclockCell = 1999;
    hostScreen.cells[1] = 'b';
    MarkScreenStale(terminal, 1);
    EXPECT_EQ(hostScreen.cells[1], 'b');
}

// A screen counts as the host's answer only if it differs from what stood when the
// program last typed: by content, not by paint.
struct SeenMarkCase {
    const char* name;
    std::string marked;       // the screen when the key went out
    bool beforeCommand;       // the mark of the host command: row 0 must change
    std::string painted;      // what the converter paints next
    uint8_t sequence;
    FrameType expected;       // None: no answer, the wait runs out
};

TEST_F(ScreenWaitTest, OnlyAScreenThatChangedFromTheSeenMarkIsAnAnswer) {
    const std::string closing = "Ca INW0001I FILE TRANSFER COMPLETE";
    const SeenMarkCase cases[] = {
        {"the previous closing screen, cursor moved by the echo", Screen(closing, 10, 5), true,
         Screen(closing, 75, 23), 0, FrameType::None},
        {"the host's first screen after the command", Screen(closing, 10, 5), true, Screen("Caaa", 75, 23), 0,
         FrameType::Closing},
        {"the same closing screen repainted", Screen(closing, 75, 23), false, Screen(closing, 75, 23), 0,
         FrameType::None},
        {"the same top row, the cursor moved to the frame end", Screen(closing, 10, 5), false,
         Screen(closing, 75, 23), 0, FrameType::Closing},
        {"a rejection painted alike again", Screen("<aaaaaa", 4, 0), false, Screen("<aaaaaa", 4, 0), 0,
         FrameType::Rejected},
        {"a prompt painted alike again", Screen("Baaaaaa", 4, 0), false, Screen("Baaaaaa", 4, 0), 0,
         FrameType::None},
    };
    for (const SeenMarkCase& c : cases) {
        WaitRun run;
        SetSequence(run.transfer, c.sequence);
        run.ScriptArrive(c.marked, 0);
        run.PumpAll();
        if (c.beforeCommand) {
            MarkScreenBeforeCommand(run.transfer.seen, run.terminal.screen);
        } else {
            MarkScreenSeen(run.transfer.seen, run.terminal.screen);
        }
        run.ScriptArrive(c.painted, 1);
        EXPECT_EQ(run.Wait(), c.expected) << c.name;
    }
}

// The frame wait against what the host paints after a key: a screen that shows no
// frame once its paint is over is asked for again after the settle time, as a retry
// of the frame; echo, a paint under way and a cleared screen are waited for.
struct AnswerCase {
    const char* name;
    Direction direction;
    std::string marked;        // the screen as the key went out
    std::string painted;       // at tick 1
    std::string rest;          // at tick 60, before TIMEOUT='s 90
    uint8_t sequence;
    FrameType expected;
    int redisplayAt;           // the tick of the early REDISPLAY, -1 for none
};

TEST_F(ScreenWaitTest, AnAnswerThatShowsNoFrameIsAskedForAgainOnceItSettles) {
    const std::string opening = Screen("Caaa", 75, 23);
    const AnswerCase cases[] = {
        {"prompt with a wrong sequence character", Direction::Upload, opening, Screen("BaaXaaa", 4, 0),
         Screen("Baabaaa", 4, 0), 1, FrameType::Prompt, 3},
        {"prompt with a wrong frame letter", Direction::Upload, opening, Screen("Xaabaaa", 4, 0),
         Screen("Baabaaa", 4, 0), 1, FrameType::Prompt, 3},
        {"a download letter in an upload", Direction::Upload, opening, Screen("Aaabaaa", 4, 0),
         Screen("<aabaaa", 4, 0), 1, FrameType::Rejected, 3},
        {"download frame with a wrong sequence character", Direction::Download, opening,
         Screen("AXFag=Hello", 75, 23), Screen("AbFag=Hello", 75, 23), 1, FrameType::Data, 3},
        {"download frame still being painted", Direction::Download, opening, "\x1b[H\x1b[2JAbFag=He",
         "llo" + GoTo(75, 23), 1, FrameType::Data, -1},
        {"prompt still being painted", Direction::Upload, opening, "\x1b[H\x1b[2JBaa", "baaa" + GoTo(4, 0), 1,
         FrameType::Prompt, -1},
        {"a cleared screen", Direction::Download, opening, "\x1b[H\x1b[2J", "AbFag=Hello" + GoTo(75, 23), 1,
         FrameType::Data, -1},
        {"the echo of the typing", Direction::Upload, Screen("Baabaaa", 4, 0), "xyz", Screen("Baacaaa", 4, 0), 2,
         FrameType::Prompt, -1},
    };
    for (const AnswerCase& c : cases) {
        WaitRun run;
        run.settings.timeoutRetries = 2;
        TransferState waiting{run.terminal, run.runState, run.reports, TransferJob{c.direction, "pc", "MF"}};
        SetSequence(waiting, c.sequence);
        run.ScriptArrive(c.marked, 0);
        run.PumpAll();
        run.ScriptArrive(c.painted, 1);
        run.ScriptArrive(c.rest, 60);
        WaitForFrame(waiting, false);
        EXPECT_EQ(waiting.frameType, c.expected) << c.name;
        std::vector<uint32_t> redisplays;
        for (const SentRecord& record : run.scriptedPort.sent)
            if (record.label == "REDISP") redisplays.push_back(record.atTick);
        if (c.redisplayAt < 0) {
            EXPECT_TRUE(redisplays.empty()) << c.name;
            EXPECT_EQ(waiting.retries, 0u) << c.name;
        } else {
            EXPECT_EQ(redisplays, std::vector<uint32_t>{static_cast<uint32_t>(c.redisplayAt)}) << c.name;
            EXPECT_EQ(waiting.retries, 1u) << c.name << ": counted as a retry of the frame";
        }
    }
}

// A damaged answer that never mends is asked for again until MAXRETRIES= ends the
// run, each time after the settle time; a silent host still gets TIMEOUT=.
TEST_F(ScreenWaitTest, ADamagedAnswerRepaintedDamagedIsAskedForAgainUpToTheRetryLimit) {
    settings.maxRetries = 3;
    settings.timeoutSeconds = 20;
    SetSequence(transfer, 1);
    ScriptArrive(Screen("BaaXaaa", 4, 0), 1);
    scriptedPort.onSend = [this](const SentRecord& record) {
        static int repaint = 0;
        // Each repaint comes out wrong again, and differently.
        if (record.label == "REDISP") ScriptArrive(Screen(std::string("Baa") + "YZWV"[repaint++ % 4] + "aaa", 4, 0), 1);
    };
    EXPECT_EQ(FatalMessageOf([&] { WaitForFrame(transfer, false); }), "Too many retries of one frame.");
    EXPECT_EQ(SentWithLabel("REDISP"), "\x1b\x72\x1b\x72\x1b\x72");
    EXPECT_LT(ReadTicks(), 20u * 18) << "no wait of TIMEOUT='s length";
    scriptedPort.onSend = nullptr;
}

// The converter's status-line clock: saved cursor, row 24, the time, cursor back.
const std::string kStatusClock = "\x1b" "7" + GoTo(70, 24) + "12:00:01" + "\x1b" "8";

struct BusyLineCase {
    const char* name;
    std::string bytes;      // what arrives every half second
    uint16_t retries;       // of TIMEOUT=5,retries
    int frameTimeout;       // FRAMETIMEOUT=, -1 for the default that follows TIMEOUT=
    uint32_t endsAtTick;
};

TEST_F(ScreenWaitTest, ABusyLineWithoutFramesEndsAtTheFrameLimit) {
    const BusyLineCase cases[] = {
        {"NUL every half second", std::string(1, '\0'), 1, -1, 5 * 3 * 18},
        {"status-line clock", kStatusClock, 1, -1, 5 * 3 * 18},
        {"three retries", kStatusClock, 3, -1, 5 * 5 * 18},
        {"FRAMETIMEOUT=8", kStatusClock, 3, 8, 8 * 18},
        // No limit: the line goes quiet after tick 1998, and the silence rule ends the wait.
        {"FRAMETIMEOUT=0", kStatusClock, 1, 0, 1998 + 5 * 18},
    };
    for (const BusyLineCase& c : cases) {
        WaitRun run;
        run.settings.timeoutRetries = c.retries;
        if (c.frameTimeout >= 0) {
            run.settings.frameTimeoutSeconds = static_cast<uint16_t>(c.frameTimeout);
            run.settings.frameTimeoutGiven = true;
        }
        run.KeepLineBusy(c.bytes, 9, 2000);
        EXPECT_EQ(run.Wait(), FrameType::None) << c.name;
        EXPECT_EQ(run.ReadTicks(), c.endsAtTick) << c.name;
        EXPECT_EQ(run.SentWithLabel("REDISP"), "") << c.name << ": never silent, so never REDISPLAY";
    }
}

TEST_F(ScreenWaitTest, SlowButSteadyFramesAreNeverCutOff) {
    // Each frame comes just inside the 15 s limit, over a line that never goes
    // quiet; ten of them take six times the limit.
    for (uint8_t frame = 1; frame <= 10; ++frame) {
        KeepLineBusy(kStatusClock, 9, 260);
        ScriptArrive(Screen(std::string("A") + kFrameAlphabet[frame] + "Fag=Hello", 75, 23), 265);
        SetSequence(transfer, frame);
        EXPECT_EQ(Wait(), FrameType::Data) << int{frame};
    }
    EXPECT_GE(ReadTicks(), 10u * 265);
}

// A converter that echoes every typed character where the cursor stands, and a
// RIGHT press by reprinting the cell it moves over.
struct EchoingConverter {
    static inline uint32_t echoDelay = 1;
    static inline int maxUnechoed = 0;
    static inline int typed = 0;
    static inline int start = 0;
    static inline const HostScreen* screen = nullptr;

    static void Install(TestRun& run) {
        maxUnechoed = 0;
        typed = 0;
        start = run.hostScreen.cursorCell;
        screen = &run.hostScreen;
        run.scriptedPort.onSend = [&run](const SentRecord& record) {
            if (record.label == "CHUNK" || record.label == "WHERE??") {
                typed += static_cast<int>(record.bytes.size());
                run.ScriptArrive(record.bytes, echoDelay);
            } else if (record.label.rfind("RIGHT", 0) == 0) {
                typed += 1;
                run.ScriptArrive(" ", echoDelay);
            }
            maxUnechoed = std::max(maxUnechoed, typed - (screen->cursorCell - start));
        };
    }
};

std::string Text(size_t n) {
    std::string text;
    for (size_t i = 0; i < n; ++i) text += static_cast<char>('A' + i % 26);
    return text;
}

void Type(TransferState& transfer, const std::string& text) {
    TypeText(transfer, reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint16_t>(text.size()), true);
}

TEST_F(ScreenWaitTest, TypingKeepsAtMostPacingCharactersUnechoed) {
    settings.pacing = 50;
    ScriptArrive(Screen("Baaaaaa", 4, 0));
    PumpAll();
    EchoingConverter::Install(*this);
    std::string text = Text(120);
    Type(transfer, text);
    ASSERT_FALSE(scriptedPort.sent.empty());
    EXPECT_EQ(scriptedPort.sent.front().label, "CHUNK");
    EXPECT_EQ(scriptedPort.sent.front().bytes.size(), 50u);
    EXPECT_LE(EchoingConverter::maxUnechoed, 50);
    EXPECT_EQ(SentWithLabel("CHUNK"), text);
    EXPECT_EQ(scriptedPort.sent.back().label, "ENDOFFRAME");
    EXPECT_EQ(scriptedPort.sent.back().bytes, "\r");
}

TEST_F(ScreenWaitTest, AnEchoBrokenByCursorMovesStillRefillsTheWindowInOneSend) {
    // The converter echoes 30 characters with two cursor moves among them, all in
    // one read: the typing applies all of it before it sends, so the window's
    // 30 free cells go out as one piece, not one piece per escape sequence.
    settings.pacing = 50;
    ScriptArrive(Screen("Baaaaaa", 4, 0));
    PumpAll();
    std::string text = Text(80);
    scriptedPort.onSend = [this](const SentRecord& record) {
        if (record.label == "CHUNK" && record.bytes.size() == 50)
            ScriptArrive(record.bytes.substr(0, 10) + GoTo(14, 0) + record.bytes.substr(10, 10) + GoTo(24, 0) +
                             record.bytes.substr(20, 10),
                         1);
    };
    Type(transfer, text);
    ASSERT_GE(scriptedPort.sent.size(), 3u);
    EXPECT_EQ(scriptedPort.sent[0].bytes.size(), 50u);
    EXPECT_EQ(scriptedPort.sent[1].label, "CHUNK");
    EXPECT_EQ(scriptedPort.sent[1].bytes, text.substr(50, 30));
    EXPECT_EQ(scriptedPort.sent[2].label, "ENDOFFRAME");
}

TEST_F(ScreenWaitTest, HomeCursorTypingKeepsUpWhenEchoesArriveTogether) {
    // The four RIGHT presses count among the unechoed characters, so an echo of the
    // presses and the first piece in one pump never stops the typing.
    for (uint16_t pacing : {uint16_t{50}, uint16_t{5}, uint16_t{4}, uint16_t{2}}) {
        WaitRun run;
        run.settings.pacing = pacing;
        run.ScriptArrive(Screen("Baaa   ", 0, 0));
        run.PumpAll();
        run.transfer.cursorWasHome = true;
        EchoingConverter::Install(run);
        std::string text = Text(300);
        Type(run.transfer, text);
        EXPECT_EQ(run.SentLabels().front(), "RIGHT #1") << pacing;
        EXPECT_EQ(run.SentWithLabel("RIGHT #4"), "\x1b[C") << pacing;
        EXPECT_EQ(run.SentWithLabel("JUNK"), "") << pacing;
        EXPECT_EQ(run.SentWithLabel("CHUNK"), text) << pacing;
        // The four presses go out together, even when the pacing is smaller.
        EXPECT_LE(EchoingConverter::maxUnechoed, std::max<int>(pacing, 4)) << pacing;
    }
}

TEST_F(ScreenWaitTest, BlockBarIsFullOnceTheTextIsTyped) {
    ScriptArrive(Screen("Baaaaaa", 4, 0));
    PumpAll();
    EchoingConverter::Install(*this);
    Type(transfer, Text(300));
    EXPECT_TRUE(BlockBarShows(console, 1, 1));
}

TEST_F(ScreenWaitTest, EmptyTextPressesEnterAtOnce) {
    Type(transfer, "");
    EXPECT_EQ(SentLabels(), (std::vector<std::string>{"ENDOFFRAME"}));
}

TEST_F(ScreenWaitTest, NoTypingOnTheLastRowUntilASilentPeriodEndsIt) {
    ScriptArrive(GoTo(0, 24));
    PumpAll();
    Type(transfer, "abc");
    EXPECT_EQ(SentLabels(), (std::vector<std::string>{"JUNK", "JUNK"}));
    EXPECT_EQ(SentBytes(), "***\r");
}

TEST_F(ScreenWaitTest, SilentConverterCutsTheTextShort) {
    settings.pacing = 10;
    Type(transfer, Text(30));
    EXPECT_EQ(SentLabels(), (std::vector<std::string>{"CHUNK", "JUNK", "JUNK"}));
    EXPECT_EQ(SentBytes(), Text(10) + "***\r");
}

TEST_F(ScreenWaitTest, BellDuringAnUploadStopsTheTyping) {
    answers.direction = Direction::Upload;
    settings.pacing = 10;
    ScriptArrive("\x07", 1);
    Type(transfer, Text(30));
    EXPECT_FALSE(answers.uploadBellSeen);
    std::vector<std::string> labels = SentLabels();
    EXPECT_EQ(labels.back(), "ENTER");
    EXPECT_EQ(SentWithLabel("ENDOFFRAME"), "");
    EXPECT_EQ(SentWithLabel("CHUNK"), Text(10));
}

TEST_F(ScreenWaitTest, CommandOfPacingLengthGoesInOnePiece) {
    settings.pacing = 20;
    transfer.commandText = Text(20);
    EchoingConverter::Install(*this);
    IssueTransferCommand(transfer);
    EXPECT_EQ(SentLabels(), (std::vector<std::string>{"CHUNK", "ENDOFFRAME"}));
}

TEST_F(ScreenWaitTest, LongerCommandStartsWithOneCharacterAlone) {
    settings.pacing = 20;
    transfer.commandText = Text(21);
    EchoingConverter::Install(*this);
    IssueTransferCommand(transfer);
    ASSERT_GE(scriptedPort.sent.size(), 3u);
    EXPECT_EQ(scriptedPort.sent[0].label, "WHERE??");
    EXPECT_EQ(scriptedPort.sent[0].bytes, "A");
    EXPECT_EQ(scriptedPort.sent[1].label, "CHUNK");
    EXPECT_EQ(scriptedPort.sent[1].atTick, 40u);
    EXPECT_EQ(SentWithLabel("WHERE??") + SentWithLabel("CHUNK"), Text(21));
}

TEST_F(ScreenWaitTest, AnEmptyKeySentWholeIsStillOneSendWithItsLabel) {
    std::filesystem::path trace = std::filesystem::temp_directory_path() / ("empty-key-" + std::to_string(getpid()) + ".trc");
    settings.traceFile = trace.string();
    OpenTrace(settings, runState, port.clock);
    settings.enterKey = KeySequence{};
    SendKeyWhole(port, settings.enterKey, "FINAL ACK");
    CloseTrace();
    ASSERT_EQ(scriptedPort.sent.size(), 1u);
    EXPECT_EQ(scriptedPort.sent[0].label, "FINAL ACK");
    EXPECT_EQ(scriptedPort.sent[0].bytes, "");
    std::ifstream in(trace);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::remove(trace);
    EXPECT_NE(text.find("\nSEN = 0        \n  FINAL ACK    \n  00:00:00.00  \n"), std::string::npos) << text;
}

TEST_F(ScreenWaitTest, AmblesAreSentBytewiseWithTheirWaits) {
    settings.preamble = KeySequence{2, {'P', 'Q'}};
    settings.pr2amble = KeySequence{1, {'H'}};
    settings.midamble = KeySequence{1, {'M'}};
    settings.postamble = KeySequence{1, {'Z'}};
    transfer.commandText = "X";
    EchoingConverter::Install(*this);
    IssueTransferCommand(transfer);
    std::vector<SentRecord> sent = scriptedPort.sent;
    ASSERT_EQ(sent.size(), 5u);
    EXPECT_EQ(sent[0].label, "PREAMBLE");
    EXPECT_EQ(sent[1].bytes, "Q");
    EXPECT_EQ(sent[1].atTick, 4u);
    EXPECT_EQ(sent[2].label, "CHUNK");
    EXPECT_EQ(sent[2].atTick, 4u + 4 + 30);
    EXPECT_EQ(sent[4].label, "HLGRV FIXER");
    EXPECT_EQ(sent[4].atTick, sent[3].atTick + 60);

    scriptedPort.sent.clear();
    runState.transfersDone = 1;
    uint32_t before = ReadTicks();
    SendMidamble(port, settings);
    EXPECT_EQ(scriptedPort.sent.at(0).label, "MIDAMBLE");
    EXPECT_EQ(scriptedPort.sent.at(0).atTick, before + 20);
    EXPECT_EQ(ReadTicks(), before + 34);

    settings.midamble = KeySequence{};
    before = ReadTicks();
    SendMidamble(port, settings);
    EXPECT_EQ(ReadTicks(), before + 30);

    scriptedPort.sent.clear();
    before = ReadTicks();
    SendPostamble(port, settings);
    EXPECT_EQ(scriptedPort.sent.at(0).label, "POSTAMBLE");
    EXPECT_EQ(scriptedPort.sent.at(0).atTick, before + 50);

    settings.postamble = KeySequence{};
    settings.preamble = KeySequence{};
    scriptedPort.sent.clear();
    before = ReadTicks();
    SendPostamble(port, settings);
    SendPreamble(port, settings);
    EXPECT_TRUE(scriptedPort.sent.empty());
    EXPECT_EQ(ReadTicks(), before);
}

TEST_F(ScreenWaitTest, TypingWithoutAnEchoOnABusyLineIsCutShortAtTheFrameLimit) {
    settings.pacing = 10;
    KeepLineBusy(std::string(1, '\0'), 9, 2000);
    Type(transfer, Text(30));
    EXPECT_EQ(SentLabels(), (std::vector<std::string>{"CHUNK", "JUNK", "JUNK"}));
    EXPECT_EQ(ReadTicks(), 5u * 3 * 18);
}

TEST_F(ScreenWaitTest, TypingThatTheEchoKeepsMovingIsNeverCutShort) {
    // Every piece is echoed 200 ticks after it went out, with a NUL every half
    // second before it: 3000 ticks in all, far beyond the 270-tick limit, which
    // starts afresh with every piece.
    settings.pacing = 10;
    ScriptArrive(Screen("Baaaaaa", 4, 0));
    PumpAll();
    scriptedPort.onSend = [this](const SentRecord& record) {
        if (record.label != "CHUNK") return;
        for (uint32_t at = 9; at < 200; at += 9) ScriptArrive(std::string(1, '\0'), at);
        ScriptArrive(record.bytes, 200);
    };
    Type(transfer, Text(150));
    EXPECT_EQ(SentWithLabel("JUNK"), "");
    EXPECT_EQ(SentWithLabel("CHUNK"), Text(150));
    EXPECT_EQ(scriptedPort.sent.back().label, "ENDOFFRAME");
    EXPECT_GE(ReadTicks(), 14u * 200);
}

}  // namespace
