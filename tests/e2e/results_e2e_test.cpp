// Honest results, the real tavro against tavro-hostsim: a closing screen that only
// contains a completion string inside another word fails, a frame whose data hold a
// character of no shift set is asked for again even under a valid check, and a
// checksum-mode transfer that needed retries says so at the end of the run.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

bool Holds(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

constexpr const char* kIncomplete = "TRANS13 FILE TRANSFER INCOMPLETE - DATA SET FULL";

TEST(HonestResults, IncompleteOnTheClosingScreenIsAHostError) {
    const struct {
        const char* name;
        std::vector<std::string> tavroArgs;
        std::string closing;
        int exit;
        const char* journal;
    } cases[] = {
        {"built-in strings, INCOMPLETE", {}, kIncomplete, 1, "FAIL"},
        {"COMPLETE=COMPLETE, INCOMPLETE", {"/COMPLETE=COMPLETE"}, kIncomplete, 1, "FAIL"},
        {"COMPLETE=TRANS1, a longer code", {"/COMPLETE=TRANS1"}, kIncomplete, 1, "FAIL"},
        {"COMPLETE=TRANS13, the whole code", {"/COMPLETE=TRANS13"}, kIncomplete, 0, "-OK-"},
        {"built-in strings, both words", {}, "TRANS13 INCOMPLETE: RETRY COMPLETE", 0, "-OK-"},
    };
    for (const auto& c : cases) {
        for (const char* direction : {"PUT", "GET"}) {
            SCOPED_TRACE(std::string(c.name) + " " + direction);
            Workspace workspace;
            WriteFile(workspace.PcPath("a"), "abc");
            WriteFile(workspace.HostPath("A"), "abc");
            Session session;
            session.hostsimArgs = {"--closing-text", c.closing};
            session.tavroArgs = c.tavroArgs;
            session.journal = true;
            session.transfer = {direction, Workspace::PcArg("a"), "A"};
            SessionResult result = RunSession(workspace, session);
            EXPECT_EQ(result.tavroExit, c.exit) << Diagnosis(result);
            EXPECT_EQ(result.hostsimExit, 0) << Diagnosis(result);
            std::string kind = std::string(direction) == "PUT" ? "SEN " : "rec ";
            EXPECT_EQ(JournalSummaries(result.journal), std::vector<std::string>{kind + c.journal}) << result.journal;
        }
    }
}

TEST(HonestResults, StrayCharactersUnderAValidCheckAreAskedForAgain) {
    // Each frame is asked for again once, and REDISPLAY= goes a byte at a time with a
    // pause after each: a small file keeps this short.
    const std::string bytes = RandomBytes(5000, 301);
    const struct {
        const char* check;
        const char* errorCheck;
        const char* noChecking;
    } cases[] = {
        {"crc", "CRC", "N"},
        {"checksum", "CHK", "N"},
        {"crc", "CRC", "Y"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.check) + " NOCHECKING=" + c.noChecking);
        Workspace workspace;
        WriteFile(workspace.HostPath("STRAY"), bytes);
        Session session;
        session.hostsimArgs = {"--check", c.check, "--stray-chars", "1"};
        session.tavroArgs = {std::string("/ERRORCHECK=") + c.errorCheck, std::string("/NOCHECKING=") + c.noChecking};
        session.trace = true;
        session.transfer = {"GET", Workspace::PcArg("stray"), "STRAY"};
        SessionResult result = RunSession(workspace, session);
        EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
        EXPECT_EQ(result.hostsimExit, 0) << Diagnosis(result);
        const std::string arrived = ReadFile(workspace.PcPath("stray"));
        EXPECT_EQ(arrived.size(), bytes.size());
        EXPECT_TRUE(arrived == bytes) << "contents differ";
        // Every data frame came first with a stray character, and each was asked for again.
        int strays = CountLogEvents(result.hostsimLog, {"\"kind\":\"stray-chars\""});
        EXPECT_GE(strays, 3);
        EXPECT_EQ(CountLogEvents(result.hostsimLog, {"\"key\":\"REDISPLAY\""}), strays);
        EXPECT_TRUE(Holds(result.trace, "BAD FRAME"));
        EXPECT_TRUE(Holds(result.trace, "a data character outside the shift set in force"));
    }
}

TEST(HonestResults, ChecksumRetriesAreNamedAtTheEndOfTheRun) {
    const struct {
        const char* check;
        const char* errorCheck;
        bool advice;
    } cases[] = {
        {"checksum", "CHK", true},
        {"checksum", "AUTO", true},
        {"crc", "CRC", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.check) + " " + c.errorCheck);
        Workspace workspace;
        const std::string bytes = RandomBytes(8000, 302);
        WriteFile(workspace.HostPath("NOISY"), bytes);
        Session session;
        session.hostsimArgs = {"--check", c.check, "--damage-down", "0.0003", "--seed", "6"};
        session.tavroArgs = {std::string("/ERRORCHECK=") + c.errorCheck};
        session.trace = true;
        session.transfer = {"GET", Workspace::PcArg("noisy"), "NOISY"};
        SessionResult result = RunSession(workspace, session);
        EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
        ASSERT_GT(CountLogEvents(result.hostsimLog, {"\"key\":\"REDISPLAY\""}), 0) << "the line made no retry";
        EXPECT_EQ(Holds(result.tavroStderr, "use ERRORCHECK=CRC"), c.advice) << result.tavroStderr;
        EXPECT_EQ(Holds(result.trace, "use ERRORCHECK=CRC"), c.advice);
        if (c.advice) {
            // The line comes last, after the terminal is restored, and names the count.
            size_t lastLine = result.tavroStderr.rfind("tavro: ");
            ASSERT_NE(lastLine, std::string::npos) << result.tavroStderr;
            std::string last = result.tavroStderr.substr(lastLine);
            EXPECT_TRUE(Holds(last, " retries in checksum mode")) << result.tavroStderr;
            EXPECT_TRUE(Holds(last, "pc/noisy")) << last;
        }
    }
}

}  // namespace
