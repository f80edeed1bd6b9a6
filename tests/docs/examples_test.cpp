// Every example parameter file loads through the program's own reader, keeps
// to the parameter-file rules a user copying it relies on, and sets what its
// comments promise.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>

#include "app/batch_file.h"
#include "app/command_line.h"
#include "app/parameter_file.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "docs/doc_files.h"
#include "support/test_run.h"

using namespace tavro;

namespace {

bool IsComment(const std::string& line) { return !line.empty() && line[0] == ';'; }
bool IsSeparator(const std::string& line) { return line.empty() || line == ";"; }

bool SameKey(const KeySequence& a, const KeySequence& b) { return a.count == b.count && a.bytes == b.bytes; }

// The converter keys a terminal-type example writes out are the built-in defaults.
void ExpectDefaultKeys(const Settings& loaded) {
    const Settings defaults{};
    EXPECT_TRUE(SameKey(loaded.enterKey, defaults.enterKey));
    EXPECT_TRUE(SameKey(loaded.rightKey, defaults.rightKey));
    EXPECT_TRUE(SameKey(loaded.resetKey, defaults.resetKey));
    EXPECT_TRUE(SameKey(loaded.redisplayKey, defaults.redisplayKey));
    EXPECT_TRUE(SameKey(loaded.cancelKey, defaults.cancelKey));
}

std::function<void(const Settings&)> TerminalExample(uint8_t termType) {
    return [termType](const Settings& s) {
        EXPECT_EQ(s.termType, termType);
        EXPECT_FALSE(s.device.empty());
        ExpectDefaultKeys(s);
    };
}

// What each example is for, as its comments say.  A new example gets a row here.
const std::map<std::string, std::function<void(const Settings&)>>& ExampleIntents() {
    static const std::map<std::string, std::function<void(const Settings&)>> intents = {
        {"ftterm.prm", TerminalExample(1)},
        {"vt100.prm", TerminalExample(2)},
        {"ansi.prm", TerminalExample(3)},
        {"tv950.prm", TerminalExample(4)},
        {"hydra.prm", TerminalExample(5)},
        {"usb9600.prm",
         [](const Settings& s) {
             EXPECT_EQ(s.device, "/dev/ttyUSB0");
             EXPECT_EQ(s.portKind, PortKind::Local);
             EXPECT_TRUE(s.baudGiven);
             EXPECT_EQ(s.baudDivisor, 12);   // 9600 baud
             EXPECT_TRUE(s.bitsGiven);
             EXPECT_EQ(s.dataBitsCode, 2);   // seven data bits
             EXPECT_EQ(s.parityCode, 2);     // even
             EXPECT_EQ(s.stopBitsCode, 0);   // one stop bit
         }},
        {"telnet.prm",
         [](const Settings& s) {
             EXPECT_EQ(s.portKind, PortKind::Nasi);
             static const std::regex circuits("telnet:[^:,]+:[0-9]+(,telnet:[^:,]+:[0-9]+)*");
             EXPECT_TRUE(std::regex_match(s.device, circuits)) << s.device;
             EXPECT_FALSE(s.traceFile.empty());
         }},
        {"nightly.prm",
         [](const Settings& s) {
             EXPECT_EQ(s.successCode, 0);
             EXPECT_NE(s.errorCode, s.successCode);
             EXPECT_EQ(s.pauseSeconds, 0);
             EXPECT_FALSE(s.journalFile.empty());
             EXPECT_FALSE(s.traceFile.empty());
             EXPECT_EQ(s.errorCheck, 2);
             ASSERT_EQ(s.completionCount, 2);
             EXPECT_EQ(s.completionStrings[0], "COMPLETE");
             EXPECT_EQ(s.completionStrings[1], "INW0001I");
         }},
    };
    return intents;
}

std::vector<std::filesystem::path> Examples() {
    return docs::FilesWithExtension(docs::SourceDir() / "examples", ".prm");
}

}  // namespace

TEST(Examples, ThereIsOneForEachPurpose) {
    std::vector<std::string> found;
    for (const auto& example : Examples()) found.push_back(example.filename().string());
    std::vector<std::string> intended;
    for (const auto& [name, check] : ExampleIntents()) intended.push_back(name);
    EXPECT_EQ(found, intended);
}

// A line over 80 characters is read as two lines, a trailing blank becomes part
// of a value (a key definition then sends it), and a setting without its
// comment leaves the user guessing.
TEST(Examples, KeepToTheLineRulesAndCommentEverySetting) {
    for (const auto& example : Examples()) {
        std::vector<std::string> lines = docs::SplitLines(docs::ReadFile(example));
        ASSERT_FALSE(lines.empty()) << example;
        EXPECT_TRUE(IsComment(lines.front())) << example << " should begin with what it is for";
        std::string commentAbove;
        for (size_t i = 0; i < lines.size(); ++i) {
            const std::string& line = lines[i];
            std::string where = example.filename().string() + ":" + std::to_string(i + 1);
            EXPECT_LE(line.size(), 80u) << where;
            EXPECT_EQ(line.find_first_of("\r\t"), std::string::npos) << where;
            EXPECT_TRUE(line.empty() || line.back() != ' ') << where << " ends in a blank";
            if (IsSeparator(line)) {
                commentAbove.clear();
            } else if (IsComment(line)) {
                commentAbove = line;
            } else {
                EXPECT_NE(line.find('='), std::string::npos) << where;
                EXPECT_FALSE(commentAbove.empty()) << where << " has no comment above it";
            }
        }
    }
}

TEST(Examples, EachLoadsThroughTheParameterFileReaderAndSetsWhatItPromises) {
    for (const auto& example : Examples()) {
        SCOPED_TRACE(example.string());
        TestRun run;
        try {
            EXPECT_TRUE(ReadParameterFile(run, example.string(), false));
        } catch (const FatalUnwind& error) {
            ADD_FAILURE() << "the reader refused it: " << error.message;
            continue;
        }
        auto intent = ExampleIntents().find(example.filename().string());
        if (intent != ExampleIntents().end()) intent->second(run.settings);
    }
}

// The example batch file is what nightly.prm is used with: every line is a
// transfer to the batch reader, uploads and downloads both shown.
TEST(Examples, BatchFileReadsAsTransfersOnly) {
    TestRun run;
    run.runState.batchMode = true;
    run.commandLine.batchFile = (docs::SourceDir() / "examples/jobs.lst").string();
    std::vector<TransferJob> jobs;
    try {
        OpenBatchFile(run);
        for (TransferJob job; NextTransferJob(run, job);) jobs.push_back(job);
    } catch (const FatalUnwind& error) {
        ADD_FAILURE() << "the batch reader refused it: " << error.message;
    }
    ASSERT_FALSE(jobs.empty());
    bool uploads = false, downloads = false;
    for (const TransferJob& job : jobs) {
        EXPECT_FALSE(job.pcFile.empty());
        EXPECT_FALSE(job.mfSpec.empty());
        (job.direction == Direction::Upload ? uploads : downloads) = true;
    }
    EXPECT_TRUE(uploads);
    EXPECT_TRUE(downloads);
}
