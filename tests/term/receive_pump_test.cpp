// The receive pump: one run and one escape per call, the plain-character
// rules, the bell rule and the XCLOCK= watch.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "core/run_state.h"
#include "core/tick_clock.h"
#include "core/trace.h"
#include "term/parsers.h"
#include "term_script.h"
#include "xfer/line_pump.h"

using namespace tavro;

namespace {

// Pushes bytes onto a scripted port and checks what the pump consumes, draws, sends and traces.
// Time is the run's own tick clock, at 18 ticks to the second, so waits can be compared exactly.
// PumpReceived makes a single step, for tests where the boundary between calls matters;
// PumpUntilDrained repeats it until both the script and the buffer are empty. The bell and XCLOCK
// fixtures add their settings on top of this set-up, before any bytes are pushed.
class ReceivePump : public RunFixture {
protected:
    void SetUp() override { StartTermRun(*this, kVt100); }
};

TEST_F(ReceivePump, NothingArrivingReturnsFalseAndTracesNothing) {
    EXPECT_FALSE(PumpReceived(terminal, 5));
    EXPECT_EQ(consumedLog, "");
    EXPECT_EQ(ReadTicks(), 5u * 18);
}

TEST_F(ReceivePump, OneRunAndOneEscapePerCall) {
    Push("AB" + Esc("[HCD"));
    EXPECT_TRUE(PumpReceived(terminal, 0));
    EXPECT_EQ(consumedLog, "chars/2|gotoxy/3");
    EXPECT_EQ(hostScreen.cursorCell, 0);
    EXPECT_EQ(receiveBuffer.held, 2);
    // Built without a length, so this also requires a zero byte after the held ones.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(receiveBuffer.bytes)), "CD");
    EXPECT_TRUE(PumpReceived(terminal, 60));
    EXPECT_EQ(ReadTicks(), 0u);   // left-over bytes: no waiting
    EXPECT_EQ(RowText(terminal, 0).substr(0, 3), "CD.");
    EXPECT_FALSE(PumpReceived(terminal, 0));
}

TEST_F(ReceivePump, LoneEscapeIsConsumedAfterThreeSeconds) {
    Push(Esc(""));
    // The wait argument is 0, yet 54 ticks pass: the hold for a sequence's missing bytes has its
    // own limit of three seconds.
    EXPECT_TRUE(PumpReceived(terminal, 0));
    EXPECT_EQ(consumedLog, "lone ESC/1");
    EXPECT_EQ(ReadTicks(), 3u * 18);
    EXPECT_EQ(receiveBuffer.held, 0);
    EXPECT_EQ(hostScreen.cursorCell, 0);
}

TEST_F(ReceivePump, WrapAtColumnEightyAndTheCarriageReturnAfterIt) {
    Push(std::string(80, 'a') + "\r");
    PumpUntilDrained(terminal);
    EXPECT_EQ(hostScreen.column, 0);
    EXPECT_EQ(hostScreen.row, 1);

    TestRun again;
    StartTermRun(again, kVt100);
    // The 81st 'a' goes to cell 80, the start of row 1, and leaves the cursor at column 1. Both
    // carriage returns after the wrap are swallowed and justWrapped stays set; otherwise the
    // column would be 0.
    again.Push(std::string(81, 'a') + "\r\r");
    PumpUntilDrained(again.terminal);
    EXPECT_EQ(again.hostScreen.cells[80], 'a');
    EXPECT_EQ(again.hostScreen.column, 1);
    EXPECT_EQ(again.hostScreen.row, 1);
    EXPECT_TRUE(again.emulator.justWrapped);
}

TEST_F(ReceivePump, OnlyColumnEightyExactlyWraps) {
    MoveCursor(terminal, 81, 2);   // put there by a sequence: no wrap, the cell that the cursor gives
    Push("x");
    PumpUntilDrained(terminal);
    EXPECT_EQ(hostScreen.cells[3 * 80 + 1], 'x');
    EXPECT_EQ(hostScreen.column, 82);
    EXPECT_EQ(hostScreen.row, 2);
}

TEST_F(ReceivePump, BackspaceBelowColumnZero) {
    // Backspace takes the column to -1, whose cell is 3 * 80 - 1 = 239, so 'Z' lands at the end of
    // row 2 and the column returns to 0.
    MoveCursor(terminal, 0, 3);
    Push("\bZ");
    PumpReceived(terminal, 0);
    EXPECT_EQ(hostScreen.cells[239], 'Z');
    EXPECT_EQ(hostScreen.column, 0);
    EXPECT_EQ(hostScreen.row, 3);
}

TEST_F(ReceivePump, ControlAndHighBytesChangeNothing) {
    MoveCursor(terminal, 5, 3);
    // The length is given because the second byte is zero and would otherwise end the string
    // there.
    Push(std::string("\n\0\x01\x0b\x0c\x1a\x7f\x80\xfe", 9));
    PumpUntilDrained(terminal);
    EXPECT_EQ(hostScreen.column, 6);   // DEL is printable
    EXPECT_EQ(hostScreen.row, 3);
    EXPECT_EQ(hostScreen.cells[245], 0x7f);
    EXPECT_EQ(RowText(terminal, 0), Dots(80));
}

TEST_F(ReceivePump, LastCellAndBelowTheScreen) {
    MoveCursor(terminal, 79, 24);
    // 'y' fills cell 1999 and 'z' wraps to row 25, whose cell 2000 clamps to 1999, so it
    // overwrites the 'y'.
    Push("yz");
    PumpUntilDrained(terminal);
    EXPECT_EQ(hostScreen.cells[1999], 'z');
    EXPECT_EQ(hostScreen.cells[1998], '.');
    EXPECT_EQ(hostScreen.row, 25);
    EXPECT_EQ(hostScreen.column, 1);
    EXPECT_EQ(hostScreen.cursorCell, 1999);
}

TEST_F(ReceivePump, MoreThanTheBufferHoldsIsTakenInTurns) {
    Push(std::string(1500, 'q'));
    EXPECT_TRUE(PumpReceived(terminal, 0));
    EXPECT_EQ(consumedLog, "chars/1000");
    EXPECT_TRUE(PumpReceived(terminal, 0));
    EXPECT_EQ(consumedLog, "chars/1000|chars/500");
    // 1500 characters are 18 full rows of 80 and 60 more.
    EXPECT_EQ(hostScreen.column, 60);
    EXPECT_EQ(hostScreen.row, 18);
}

TEST_F(ReceivePump, ConsumeClampsToWhatIsHeld) {
    Push("abc");
    WaitForBytes(port, receiveBuffer, 3, 0);
    ConsumeReceived(terminal, 10, "x");
    EXPECT_EQ(consumedLog, "x/3");
    EXPECT_EQ(receiveBuffer.held, 0);
    EXPECT_EQ(receiveBuffer.bytes[0], 0);
    // With nothing held the observer is not called, so the log keeps its one entry.
    ConsumeReceived(terminal, 1, "y");
    EXPECT_EQ(consumedLog, "x/3");
}

TEST_F(ReceivePump, ConsumedBytesAreTracedUnderTheirLabels) {
    std::filesystem::path dir = std::filesystem::temp_directory_path() /
                                ("term-trace-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    settings.traceFile = (dir / "trace.txt").string();
    OpenTrace(settings, runState, port.clock);
    Push("AB" + Esc("[H") + Esc(""));
    PumpUntilDrained(terminal);
    CloseTrace();
    std::ifstream file(settings.traceFile);
    std::string text{std::istreambuf_iterator<char>(file), {}};
    std::filesystem::remove_all(dir);
    EXPECT_NE(text.find("\nrec = 2        AB"), std::string::npos) << text;
    EXPECT_NE(text.find("\n  chars"), std::string::npos);
    EXPECT_NE(text.find("\nrec = 3        ~[H"), std::string::npos);
    EXPECT_NE(text.find("\n  gotoxy"), std::string::npos);
    EXPECT_NE(text.find("\n  lone ESC"), std::string::npos);
}

struct BellFixture : ReceivePump {
    void SetUp() override {
        ReceivePump::SetUp();
        settings.resetKey = KeySequence{2, {'r', '1'}};
        settings.enterKey = KeySequence{1, {'e'}};
        settings.redisplayKey = KeySequence{2, {'d', '2'}};
    }
};

TEST_F(BellFixture, UploadBellSendsResetThenEnterByteByByte) {
    answers.direction = Direction::Upload;
    Push("\x07");
    PumpUntilDrained(terminal);
    ASSERT_EQ(scriptedPort.sent.size(), 3u);
    // The bytes of RESET go out 4 ticks apart, at 40 and 44; ENTER follows 24 ticks after the last
    // of them, and 4 more pass before the pump is done, at 72.
    const SentRecord expected[] = {{"RESET", "r", 40}, {"RESET", "1", 44}, {"ENTER", "e", 68}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(scriptedPort.sent[i].label, expected[i].label);
        EXPECT_EQ(scriptedPort.sent[i].bytes, expected[i].bytes);
        EXPECT_EQ(scriptedPort.sent[i].atTick, expected[i].atTick);
    }
    EXPECT_EQ(ReadTicks(), 72u);
    EXPECT_TRUE(answers.uploadBellSeen);
    EXPECT_EQ(answers.bellCount, 1);
}

TEST_F(BellFixture, DownloadBellSendsRedisplay) {
    answers.direction = Direction::Download;
    Push("\x07");
    PumpUntilDrained(terminal);
    EXPECT_EQ(SentBytes(), "r1d2");
    EXPECT_EQ(scriptedPort.sent.back().label, "REDISP");
    EXPECT_FALSE(answers.uploadBellSeen);
}

TEST_F(BellFixture, IgnoredBellSendsNothing) {
    settings.ignoreBell = true;
    Push("\x07\x07");
    PumpUntilDrained(terminal);
    EXPECT_EQ(SentBytes(), "");
    // Ignored bells are not counted, so they do not bring the limit of ten any nearer.
    EXPECT_EQ(answers.bellCount, 0);
}

TEST_F(BellFixture, TenthBellOfTheRunIsFatalAfterItsKeys) {
    Push(std::string(9, '\x07'));
    PumpUntilDrained(terminal);
    EXPECT_EQ(answers.bellCount, 9);
    Push("\x07", ReadTicks());
    try {
        PumpUntilDrained(terminal);
        FAIL() << "the tenth bell must end the run";
    } catch (const FatalUnwind& unwind) {
        EXPECT_EQ(unwind.message, "Protocol converter appears to have hung.");
    }
    // Three bytes for each bell, two of RESET and one of ENTER: the tenth bell still sends its
    // keys before the unwind.
    EXPECT_EQ(SentBytes().size(), 10u * 3);
}

struct XclockFixture : ReceivePump {
    void SetUp() override {
        ReceivePump::SetUp();
        settings.xclockEnabled = true;
        // Cell 165 is row 2, column 5, which the sequence 3;6 addresses, counting from 1.
        settings.xclockCell = 2 * 80 + 5;
        settings.xclockChar = '@';
    }
};

TEST_F(XclockFixture, ClockPaintedThenRemoved) {
    Push(Esc("[3;6H@"));
    PumpReceived(terminal, 0);   // the move
    EXPECT_FALSE(emulator.xclockShown);
    PumpReceived(terminal, 0);   // the clock
    EXPECT_TRUE(emulator.xclockShown);
    EXPECT_FALSE(emulator.xclockCleared);
    Push(Esc("[3;6H "), ReadTicks());
    PumpUntilDrained(terminal);
    EXPECT_FALSE(emulator.xclockShown);
    EXPECT_TRUE(emulator.xclockCleared);
}

TEST_F(XclockFixture, ClockPaintedAndRemovedWithinOneCallIsNotNoticed) {
    MoveCursor(terminal, 5, 2);
    // The three characters form one run, so the cell holds a space again when the call ends; the
    // watch goes by the cell at that point, not after each character.
    Push("@\b ");
    PumpUntilDrained(terminal);
    EXPECT_FALSE(emulator.xclockShown);
    EXPECT_FALSE(emulator.xclockCleared);
}

}  // namespace
