// Replays every input kept by the fuzzer for the receive pump, and a few
// inputs made by hand that reach the bounds, through the same harness.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "../../fuzz/pump_harness.h"
#include "support/test_run.h"

namespace {

// Each input in a run of its own, reporting to the console as a run does.
void Replay(const std::string& input) {
    TestRun run;
    pump_harness::Pump(run, run.simulatedClock, reinterpret_cast<const uint8_t*>(input.data()), input.size());
    EXPECT_LT(run.hostScreen.cursorCell, kScreenCells);
    // While the type is still learned, a sequence no reading could finish waits
    // for bytes that do not come.
    if (run.answers.bellCount < 10 && !run.terminal.learning) {
        EXPECT_EQ(run.receiveBuffer.held, 0);
    }
}

TEST(FuzzRegressions, KeptInputsRunClean) {
    std::filesystem::path kept = std::filesystem::path(__FILE__).parent_path() / "../../fuzz/regressions/pump";
    if (!std::filesystem::exists(kept)) GTEST_SKIP() << "no kept inputs";
    for (const auto& entry : std::filesystem::directory_iterator(kept)) {
        std::ifstream file(entry.path(), std::ios::binary);
        std::string input{std::istreambuf_iterator<char>(file), {}};
        SCOPED_TRACE(entry.path().string());
        Replay(input);
    }
}

TEST(FuzzRegressions, InputsAtTheBounds) {
    const std::string esc = "\x1b";
    for (char type = 0; type < 5; ++type) {
        for (char options : {'\0', '\x3f', '\x7f'}) {
            std::string head{type, options};
            SCOPED_TRACE(testing::Message() << int(type) << " " << int(options));
            Replay(head + std::string(3000, 'x'));                                     // beyond the buffer
            Replay(head + esc + "[" + std::string(900, '9') + "A" + std::string(200, '\b'));
            Replay(head + esc + "]p" + "\x08" + esc + "]p\r" + esc + "Y\xff\xff" + "z");
            Replay(head + esc + "[99;99H" + esc + "[J" + esc + "[1J" + esc + "[K" + "q");
            Replay(head + esc + "f" + std::string(200, 'y') + "\xfe" + esc);          // cut by a pause
            Replay(head + std::string(12, '\x07'));                                   // the tenth bell
        }
    }
}

}  // namespace
