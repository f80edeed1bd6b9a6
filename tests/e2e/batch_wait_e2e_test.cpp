// The waits between the jobs of a batch: without ADAPTIVE=Y the fixed 20 and 10
// ticks around MIDAMBLE=; with it, until the host's ready screen has come and the
// line is quiet, never longer; a host that is slow to come back is waited for.
// The real tavro against tavro-hostsim, every file byte for byte.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "e2e/harness.h"

namespace {

constexpr int kJobs = 4;

struct BatchRun {
    SessionResult result;
    bool filesArrived = true;
};

// kJobs uploads and downloads of 1 KB in turn, with a trace.
BatchRun RunBatch(const std::vector<std::string>& hostsimArgs, const std::vector<std::string>& tavroArgs) {
    Workspace workspace;
    std::vector<std::string> contents;
    std::string batch;
    for (int i = 0; i < kJobs; ++i) {
        contents.push_back(RandomBytes(1024, static_cast<uint32_t>(40 + i)));
        std::string name = "J" + std::to_string(i);
        bool up = i % 2 == 0;
        WriteFile(up ? workspace.PcPath(name) : workspace.HostPath(name), contents.back());
        batch += std::string(up ? "PUT " : "GET ") + Workspace::PcArg(name) + " " + name + "\n";
    }
    WriteFile(workspace.PcPath("jobs.lst"), batch);
    Session session;
    session.hostsimArgs = hostsimArgs;
    session.tavroArgs = tavroArgs;
    session.transfer = {"@" + Workspace::PcArg("jobs.lst")};
    session.trace = true;
    BatchRun run{RunSession(workspace, session)};
    for (int i = 0; i < kJobs; ++i) {
        std::string name = "J" + std::to_string(i);
        bool up = i % 2 == 0;
        run.filesArrived = run.filesArrived && ReadFile(up ? workspace.HostPath(name) : workspace.PcPath(name)) == contents[i];
    }
    return run;
}

// Seconds from each FINAL ACK to the next job's command in the trace's times
// (hundredths), which the trace gives for every record.
std::vector<double> GapsBetweenJobs(const std::string& trace) {
    static const std::regex kSend(R"(\n  (FINAL ACK|CHUNK|WHERE\?\?) +[0-9A-F]*\n  (\d\d):(\d\d):(\d\d)\.(\d\d))");
    std::vector<double> gaps;
    double finalAck = -1;
    for (auto it = std::sregex_iterator(trace.begin(), trace.end(), kSend); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        double t = std::stoi(m[2]) * 3600 + std::stoi(m[3]) * 60 + std::stoi(m[4]) + std::stoi(m[5]) / 100.0;
        if (m[1] == "FINAL ACK") {
            finalAck = t;
        } else if (finalAck >= 0) {
            gaps.push_back(t - finalAck);
            finalAck = -1;
        }
    }
    return gaps;
}

int Count(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

struct BatchWaitCase {
    const char* name;
    std::vector<std::string> hostsimArgs;
    std::vector<std::string> tavroArgs;
    double gapAtLeast, gapAtMost;   // seconds from a FINAL ACK to the next command
    const char* note;               // in the trace once a gap; nullptr: no note at all
};

void PrintTo(const BatchWaitCase& c, std::ostream* os) { *os << c.name; }

class BatchWait : public testing::TestWithParam<BatchWaitCase> {};

TEST_P(BatchWait, EveryJobArrivesAfterTheWaitItsHostNeeds) {
    const BatchWaitCase& c = GetParam();
    BatchRun run = RunBatch(c.hostsimArgs, c.tavroArgs);
    EXPECT_EQ(run.result.tavroExit, 0) << Diagnosis(run.result);
    EXPECT_EQ(run.result.hostsimExit, 0) << Diagnosis(run.result);
    EXPECT_TRUE(run.filesArrived);
    EXPECT_EQ(CountLogEvents(run.result.hostsimLog, {"\"kind\":\"ready-delay\""}), 0) << "no key typed into a locked keyboard";
    std::vector<double> gaps = GapsBetweenJobs(run.result.trace);
    ASSERT_EQ(gaps.size(), size_t{kJobs - 1});
    for (double gap : gaps) {
        EXPECT_GE(gap, c.gapAtLeast);
        EXPECT_LE(gap, c.gapAtMost);
    }
    if (c.note) {
        EXPECT_EQ(Count(run.result.trace, c.note), kJobs - 1) << run.result.trace.substr(0, 2000);
    } else {
        EXPECT_EQ(Count(run.result.trace, "Wait between jobs"), 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Batches, BatchWait,
    testing::Values(
        // 20 and 10 ticks, 1.65 s, whatever the host does.
        BatchWaitCase{"fixed_waits", {}, {}, 1.6, 3.0, nullptr},
        // The ready screen comes at once: the settle time after it, and the command.
        BatchWaitCase{"adaptive", {}, {"/ADAPTIVE=Y"}, 0.0, 1.0, "the host's screen repainted and quiet"},
        // The ready screen 800 ms after the last ENTER: waited for, and no key is lost.
        BatchWaitCase{"adaptive_slow_host", {"--ready-delay", "800"}, {"/ADAPTIVE=Y"}, 0.8, 1.5,
                      "the host's screen repainted and quiet"},
        // Later than 20 ticks: both waits whole, as without ADAPTIVE=Y.
        BatchWaitCase{"adaptive_host_later_than_20_ticks", {"--ready-delay", "1300"}, {"/ADAPTIVE=Y"}, 1.6, 3.0,
                      "without a repaint of the host's screen; the waits of MIDAMBLE= whole"},
        BatchWaitCase{"fixed_waits_host_later_than_20_ticks", {"--ready-delay", "1300"}, {}, 1.6, 3.0, nullptr}),
    [](const testing::TestParamInfo<BatchWaitCase>& param) { return std::string(param.param.name); });

}  // namespace
