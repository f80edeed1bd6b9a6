// The terminal type at a frame wait, on the scripted port and the simulated clock:
// TERMTYPE=AUTO judged by the frames the waits recognise, and the hint when a wait
// runs out under a TERMTYPE= the converter does not speak.
#include <gtest/gtest.h>

#include <string>

#include "core/run_state.h"
#include "core/settings.h"
#include "support/scripted_port.h"
#include "support/test_run.h"
#include "term/host_screen.h"
#include "term/receive_pump.h"
#include "term/terminal.h"
#include "term/terminal_types.h"
#include "term/type_learning.h"
#include "xfer/frame_codec.h"
#include "xfer/screen_wait.h"
#include "xfer/transfer.h"

using namespace tavro;

namespace {

constexpr char kTimeout[] = "Timeout limit reached while waiting for frame.";

std::string Esc(const std::string& rest) { return "\x1b" + rest; }
std::string Biased(int value) { return std::string(1, static_cast<char>(value + 32)); }

// The opening screen as the converter of each family paints it, from a blank screen.
const std::string kVtOpening = Esc("[2J") + "Caaa" + Esc("[24;76H");
// TV950/PC3270: clear, banner, a few addressed texts, status line, the first screen.
std::string Tv950Opening() {
    std::string bytes = Esc(":") + "HOSTSIM";
    for (int row = 1; row < 7; ++row) bytes += Esc("=" + Biased(row) + Biased(2)) + "line" + Esc("T");
    return bytes + Esc("fREADY\r") + Esc("Y") + "\x1a" + "Caaa" + Esc("=" + Biased(23) + Biased(75));
}

struct Outcome {
    std::string message;   // empty: a frame was recognised
    std::string advice;
};

// A run with short time-outs, and the transfer whose frames it waits for.
struct TermTypeRun : TestRun {
    TransferState transfer{terminal, runState, reports, TransferJob{}};

    explicit TermTypeRun(uint8_t termType) {
        settings.timeoutSeconds = 5;
        settings.timeoutRetries = 1;
        settings.termType = static_cast<TermType>(termType);
        StartTypeLearning(terminal);
    }

    Outcome Wait() {
        Outcome outcome;
        try {
            WaitForFrame(transfer, false);
        } catch (const FatalUnwind& unwind) {
            outcome.message = unwind.message;
        }
        for (const std::string& line : runState.advice) outcome.advice += line;
        return outcome;
    }
};

TEST(TermTypeWait, AWrongTermTypeIsToldWhichTypeTheConverterSpeaks) {
    TermTypeRun run(kVt100);
    run.ScriptArrive(Tv950Opening(), 1);
    Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.message, kTimeout);
    EXPECT_EQ(outcome.advice, "the converter's output looks like TV950/PC3270, not VT100 as TERMTYPE= says");
}

// Both read every sequence; only the screen the wait was for tells them apart.
TEST(TermTypeWait, VT100IsToldThatTheSecondScreenIsANSIs) {
    TermTypeRun run(kVt100);
    run.ScriptArrive(kVtOpening, 1);
    EXPECT_EQ(run.Wait().message, "");
    run.ScriptArrive(Esc("[2J") + "Baabaaa" + Esc("[1;5H"), 1);
    Outcome outcome = run.Wait();
    EXPECT_EQ(outcome.message, kTimeout);
    EXPECT_EQ(outcome.advice, "the converter's output looks like ANSI, not VT100 as TERMTYPE= says");
}

// A host that stops, or a converter that never answers, gets no hint: the type
// that TERMTYPE= names fits what came.
TEST(TermTypeWait, ARightTermTypeGetsNoHint) {
    const struct {
        uint8_t type;
        std::string bytes;
    } cases[] = {{kVt100, ""}, {kVt100, Esc("[2J") + "Ready;" + Esc("[21;1H")}, {kTv950, Tv950Opening()}};
    for (const auto& c : cases) {
        TermTypeRun run(c.type);
        if (!c.bytes.empty()) run.ScriptArrive(c.bytes, 1);
        run.transfer.sequenceChar = 'b';   // the opening screen is not the awaited frame
        Outcome outcome = run.Wait();
        EXPECT_EQ(outcome.message, kTimeout);
        EXPECT_EQ(outcome.advice, "");
    }
}

TEST(TermTypeWait, AutoTakesTheTypeWhoseReadingShowsTheFirstScreen) {
    TermTypeRun run(kTermTypeAuto);
    run.ScriptArrive(Tv950Opening(), 1);
    EXPECT_EQ(run.Wait().message, "");
    EXPECT_EQ(run.transfer.frameType, FrameType::Closing);
    EXPECT_EQ(run.runState.learnedTermType, kTv950);
    EXPECT_EQ(TerminalTypeInUse(run.terminal).code, kTv950);
}

// Readings that differ with nothing to choose between them ask for the type; a
// silent line, which every type reads alike, is a time-out like any other.
TEST(TermTypeWait, AutoAsksForTheTypeOnlyWhenTheReadingsDiffer) {
    const struct {
        std::string bytes;
        std::string message;
    } cases[] = {
        // FTTERM/3101 erases the row, HYDRA/PCCR moves up; both know every sequence.
        {Esc("Y! ") + "XXXX" + Esc("Y! ") + Esc("I"), kTermTypeUndecided},
        {"", kTimeout},
    };
    for (const auto& c : cases) {
        TermTypeRun run(kTermTypeAuto);
        if (!c.bytes.empty()) run.ScriptArrive(c.bytes, 1);
        EXPECT_EQ(run.Wait().message, c.message);
        EXPECT_EQ(run.runState.learnedTermType, 0);
    }
}

}  // namespace
