/*
 * Checks how a run ends: the cancel key and postamble sent to the host, the exit code, the final
 * pause, and the error and result boxes with their advice. The fixture is itself the run, so a
 * test sets its settings and runState, calls a driver function with *this, and then reads what
 * that left behind. The traces are the records of the scripted port, the tick clock and the rows
 * of the console. State carries over between calls within one test, and some tests build on that.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "app/driver.h"
#include "app/result_box.h"
#include "app/keywords.h"
#include "core/settings.h"
#include "app_test_support.h"
#include "console/console.h"
#include "console/status_screen.h"
#include "core/tick_clock.h"
#include "support/test_run.h"
#include "term/host_screen.h"

using namespace tavro;

namespace {

// Gives one character for each cell, so a column on the screen is the same index in the string and
// substr(7, 16) reads 16 columns from column 7.
std::string ConsoleRow(const Console& console, int row) {
    std::string text;
    for (const ConsoleCell& cell : console.cells[row]) text.push_back(static_cast<char>(cell.ch));
    return text;
}

// What the driver does where it catches a FatalError: the message, then its box.
std::string ShownFatalMessageOf(Run& run, void (*action)()) {
    // The fatal error arrives as an exception. An action that returns normally gives the empty
    // string, so a test that expects a message fails if nothing was thrown.
    try {
        action();
    } catch (const FatalUnwind& unwind) {
        ShowErrorBox(run, unwind);
        return unwind.message;
    }
    return "";
}

class Driver : public RunFixture {
protected:
    // The tests start without a pause; those concerned with waiting set their own seconds.
    void SetUp() override { settings.pauseSeconds = 0; }
    // Stays empty in these tests, so the closing steps run without any transfer state.
    std::optional<TransferState> transfer;
};

// The cancel key here is two bytes, ESC and 2. They must arrive as two records 4 ticks apart, both
// labelled PF2, with the postamble as the last record.
TEST_F(Driver, AbortSendsEachCancelByteAloneWithGapsThenThePostamble) {
    settings.postamble = KeySequence{1, {'Q'}};
    runState.transferActive = true;
    runState.portOpen = true;
    runState.runFailed = true;
    EXPECT_EQ(EndAfterFatalError(*this, transfer), 1);
    // Two cancel bytes and one postamble byte make three. The test must stop here if there are
    // fewer, because the lines below index into the records.
    ASSERT_GE(scriptedPort.sent.size(), 3u);
    EXPECT_EQ(scriptedPort.sent[0].label, "PF2");
    EXPECT_EQ(scriptedPort.sent[0].bytes, "\x1b");
    EXPECT_EQ(scriptedPort.sent[1].label, "PF2");
    EXPECT_EQ(scriptedPort.sent[1].bytes, "2");
    EXPECT_EQ(scriptedPort.sent[1].atTick - scriptedPort.sent[0].atTick, 4u);
    EXPECT_EQ(scriptedPort.sent.back().bytes, "Q");
}

// transferActive is left false: an open port and a failed run are not enough to send a cancel key.
TEST_F(Driver, NoCancelBeforeTheFirstScreenWasAcknowledged) {
    runState.portOpen = true;
    runState.runFailed = true;
    EXPECT_EQ(EndAfterFatalError(*this, transfer), 1);
    EXPECT_TRUE(scriptedPort.sent.empty());
}

// Every byte sent fails: the closing steps must still come to an end.
TEST_F(Driver, ARecurringFatalErrorCannotHoldTheRun) {
    settings.postamble = KeySequence{1, {'Q'}};
    runState.transferActive = true;
    runState.portOpen = true;
    runState.runFailed = true;
    settings.errorCode = 7;
    // The exception is thrown from inside the send, so the closing steps meet a new fatal error
    // while they handle the first one.
    scriptedPort.onSend = [](const SentRecord&) { FatalError("Transfer ABORTED by user."); };
    EXPECT_EQ(EndAfterFatalError(*this, transfer), 7);
    // An upper bound is enough: steps that kept retrying the failing send would go past it. The
    // exit code must still be the configured 7.
    EXPECT_LE(scriptedPort.sent.size(), 5u);
    EXPECT_EQ(runState.lastError, "Transfer ABORTED by user.");
}

// The end signal is a bell without the tones' waits, and without a display
// there is no final box to pause on, whatever PAUSE= says.
TEST_F(Driver, EndOfRunGivesTheCodeForTheOutcomeWithoutWaiting) {
    settings.successCode = 300;
    settings.errorCode = 2;
    settings.pauseSeconds = 3;
    uint32_t start = ReadTicks();
    // An exit status keeps the low byte, so 300 is compared as 300 - 256 = 44.
    EXPECT_EQ(EndOfRun(*this, transfer) & 0xFF, 44);
    runState.runFailed = true;
    EXPECT_EQ(EndOfRun(*this, transfer), 2);
    EXPECT_EQ(ReadTicks() - start, 0u);
    EXPECT_EQ(ConsoleRow(console, 12), std::string(80, ' '));
}

TEST_F(Driver, ThePauseHoldsTheFinalBoxOnlyWhereTheDisplayShowsIt) {
    const struct {
        uint16_t seconds;
        bool displayShown;
        uint32_t ticks;
    } cases[] = {{3, true, 3 * 18}, {0, true, 0}, {3, false, 0}};
    for (const auto& c : cases) {
        uint32_t start = ReadTicks();
        PauseOnTheFinalBox(*this, c.seconds, c.displayShown);
        EXPECT_EQ(ReadTicks() - start, c.ticks) << c.seconds << (c.displayShown ? " shown" : " not shown");
    }
}

TEST_F(Driver, FatalErrorShowsTheErrorBoxAndMarksTheRun) {
    settings.errorCode = 20;
    EXPECT_EQ(ShownFatalMessageOf(*this, [] { FatalError("Something broke."); }), "Something broke.");
    EXPECT_TRUE(runState.runFailed);
    EXPECT_EQ(runState.lastError, "Something broke.");
    EXPECT_NE(ConsoleRow(console, 7).find("ERROR - EXIT CODE 20"), std::string::npos);
    EXPECT_EQ(ConsoleRow(console, 10).substr(7, 16), "Something broke.");
}

TEST_F(Driver, FatalErrorSwitchesTheMirrorOffToShowItsBox) {
    ApplyKeywordLine(KeywordTarget{settings, terminal, runState, console}, "WATCH=Y", false, 0);
    // Proves the starting point: with the mirror on, a field written this way does not reach the
    // console cells. Without this check the last expectation could pass even if the mirror had
    // never been on.
    PutField(console, 0, 7, "hidden while mirrored", 0, 0x70);
    EXPECT_EQ(ConsoleRow(console, 7).find("hidden"), std::string::npos);
    ShownFatalMessageOf(*this, [] { FatalError("Transfer ABORTED by user."); });
    EXPECT_NE(ConsoleRow(console, 7).find("ERROR - EXIT CODE 1"), std::string::npos);
}

// The four boxes build on each other's state. Batch mode changes the wording to the plural, a
// failed batch points to the journal, and a failed single transfer shows the host's own screen
// text.
TEST_F(Driver, FinalResultBoxes) {
    ShowFinalResult(*this);
    EXPECT_NE(ConsoleRow(console, 7).find("SUCCESS - EXIT CODE 0"), std::string::npos);
    EXPECT_EQ(ConsoleRow(console, 10).substr(16, 23), "File transfer complete.");

    runState.batchMode = true;
    ShowFinalResult(*this);
    EXPECT_EQ(ConsoleRow(console, 10).substr(16, 24), "File transfers complete.");

    runState.runFailed = true;
    ShowFinalResult(*this);
    EXPECT_NE(ConsoleRow(console, 7).find("HOST ERROR - EXIT CODE 1"), std::string::npos);
    EXPECT_EQ(ConsoleRow(console, 11).substr(7, 42), "Check your journal file for host messages.");

    runState.batchMode = false;
    std::memset(hostScreen.cells, ' ', kScreenCells);
    // Copies the 27 characters without the closing null, so the rest of the row stays blank.
    std::memcpy(hostScreen.cells, "INW0002E DATA SET NOT FOUND", 27);
    // Lies beyond the 66 columns the box has for the message (27 of text and 39 blanks), so this X
    // must not appear.
    hostScreen.cells[70] = 'X';
    ShowFinalResult(*this);
    EXPECT_EQ(ConsoleRow(console, 10).substr(7, 51), "The host canceled the transfer: check your options.");
    EXPECT_EQ(ConsoleRow(console, 11).substr(7, 66), "INW0002E DATA SET NOT FOUND" + std::string(39, ' '));
}

// Where the host's message says why, the box's advice follows it and names the
// data set; where it says nothing the program knows, the general advice stands.
TEST(HostErrorAdvice, FollowsTheHostsMessage) {
    const struct {
        const char* message;
        const char* mfSpec;
        const char* advice;
    } cases[] = {
        {"Cd INW0040E HOST FILE NOT FOUND", " 'USER.DATA' ASCII", "The host has no data set 'USER.DATA': check its name."},
        {"Cd INW0041E INVALID HOST FILE NAME", "BAD..NAME", "The host refuses the name BAD..NAME: check how it is written."},
        {"Cd TRANS13 FILE TRANSFER INCOMPLETE - DATA SET FULL", "PRICES", "The host ran out of room for PRICES: ask for more space."},
        {"Cd INW0042E HOST FILE WRITE ERROR", "X", "The host could not write X: check the data set and your access."},
        {"Cd INW0046E TRANSFER CANCELED BY HOST", "X", "The host canceled the transfer: check your options."},
        {"Cd INW0040E HOST FILE NOT FOUND", "", "The host canceled the transfer: check your options."},
    };
    // The quoted name is taken out of the specification and options such as ASCII are dropped.
    // With an empty specification there is no name to put in, so even a known message gets the
    // general advice.
    for (const auto& c : cases) EXPECT_EQ(HostErrorAdvice(c.message, c.mfSpec), c.advice) << c.message;
}

}  // namespace
