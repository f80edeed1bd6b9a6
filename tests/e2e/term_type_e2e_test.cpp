// The terminal type against tavro-hostsim as the converter of each type, with
// its seeded equivalent encodings and noise: TERMTYPE=AUTO takes the right one,
// and a wrong TERMTYPE= ends with the time-out and a hint that names it.
#include <gtest/gtest.h>

#include <ostream>
#include <sstream>
#include <string>

#include "e2e/harness.h"

namespace {

// The same terminal type has up to three spellings, e.g. tv950, TV950 and TV950/PC3270, so each
// use must pick its own field. WrongTermType searches messages for these strings, which works
// because no termType here occurs inside another entry's name.
struct SimulatedType {
    const char* term;       // --term of the simulator
    const char* termType;   // its TERMTYPE= value
    const char* name;       // as the program names it
};

// term also becomes the suffix of a test name, so it must be unique and hold just letters, digits
// and underscores.
const SimulatedType kTypes[] = {
    {"vt100", "VT100", "VT100"},      {"ansi", "ANSI", "ANSI"},        {"ftterm", "FTTERM", "FTTERM/3101"},
    {"tv950", "TV950", "TV950/PC3270"}, {"hydra", "HYDRA", "HYDRA/PCCR"},
};

// GoogleTest finds this through the argument's namespace and uses it to show the parameter;
// without it the struct would print as raw bytes.
void PrintTo(const SimulatedType& type, std::ostream* os) { *os << type.term; }

// Searches stderr alone; text expected in the trace needs its own search of result.trace.
bool Says(const SessionResult& result, const std::string& text) {
    return result.tavroStderr.find(text) != std::string::npos;
}

// The seed is text because it goes straight onto the simulator's command line. The caller gets its
// own vector and may append to it, as RightTermType does.
std::vector<std::string> SimulatorArgs(const SimulatedType& type, const char* seed) {
    std::vector<std::string> args = {"--term", type.term, "--noise", "0.2", "--seed", seed};
    // The converter checks FTTERM/3101's cursor and status reports: a missing or
    // late one fails the simulator's run.
    if (std::string(type.term) == "ftterm") args.push_back("--ftterm-query");
    return args;
}

class AutoTermType : public testing::TestWithParam<SimulatedType> {};

TEST_P(AutoTermType, TakesTheConvertersTypeAndTransfersBothWays) {
    const SimulatedType& type = GetParam();
    // Two seeds by two directions give four sessions per type. Each has its own Workspace, so a
    // file from an earlier session can't satisfy the comparison.
    for (const char* seed : {"3", "11"}) {
        for (const char* direction : {"PUT", "GET"}) {
            SCOPED_TRACE(std::string("seed ") + seed + " " + direction);
            Workspace workspace;
            const std::string bytes = RandomBytes(6000, 7);
            // Picks the side that gets the source file; the result is read from the opposite side,
            // so a PUT writes pc's file and reads the host's FILE.
            bool up = std::string(direction) == "PUT";
            WriteFile(up ? workspace.PcPath("file") : workspace.HostPath("FILE"), bytes);
            Session session;
            session.hostsimArgs = SimulatorArgs(type, seed);
            session.tavroArgs = {"/TERMTYPE=AUTO", "/TIMEOUT=5,2"};
            session.transfer = {direction, Workspace::PcArg("file"), "FILE"};
            session.trace = true;
            SessionResult result = RunSession(workspace, session);
            EXPECT_EQ(result.tavroExit, 0) << Diagnosis(result);
            EXPECT_EQ(result.hostsimExit, 0) << Diagnosis(result);
            EXPECT_TRUE(ReadFile(up ? workspace.HostPath("FILE") : workspace.PcPath("file")) == bytes);
            EXPECT_TRUE(Says(result, std::string("tavro: TERMTYPE=AUTO took ") + type.name +
                                         " from the converter's output"))
                << result.tavroStderr;
            // The match stops at ", after", which leaves the rest of the trace line free to vary.
            EXPECT_NE(result.trace.find(std::string("TERMTYPE=AUTO: ") + type.name + ", after"), std::string::npos);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, AutoTermType, testing::ValuesIn(kTypes),
                         [](const testing::TestParamInfo<SimulatedType>& param) {
                             return std::string(param.param.term);
                         });

struct WrongTypeCase {
    SimulatedType converter;
    const char* termType;   // TERMTYPE= that the run is given
};

// Gives text such as "vt100 under ANSI".
void PrintTo(const WrongTypeCase& c, std::ostream* os) { *os << c.converter.term << " under " << c.termType; }

// Pairs each converter with the four types it is not: 5 x 4 = 20 cases. Both loops must bind by
// reference, since entries are told apart by address; with copies, a type would also be paired
// with itself.
std::vector<WrongTypeCase> EveryWrongTermType() {
    std::vector<WrongTypeCase> cases;
    for (const SimulatedType& converter : kTypes)
        for (const SimulatedType& given : kTypes)
            if (&converter != &given) cases.push_back({converter, given.termType});
    return cases;
}

class WrongTermType : public testing::TestWithParam<WrongTypeCase> {};

// A download of several frames: VT100 and ANSI, which read the first screen
// alike, part at a later one.
TEST_P(WrongTermType, EndsWithTheTimeOutAndNamesTheConvertersType) {
    const WrongTypeCase& c = GetParam();
    Workspace workspace;
    WriteFile(workspace.HostPath("FILE"), RandomBytes(9000, 8));
    Session session;
    session.hostsimArgs = SimulatorArgs(c.converter, "5");
    session.tavroArgs = {std::string("/TERMTYPE=") + c.termType, "/TIMEOUT=5,1"};
    session.transfer = {"GET", Workspace::PcArg("file"), "FILE"};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
    EXPECT_TRUE(Says(result, "Timeout limit reached while waiting for frame.")) << result.tavroStderr;
    size_t hint = result.tavroStderr.find("tavro: the converter's output looks like ");
    // Must stop the test here: substr with npos as its start would throw.
    ASSERT_NE(hint, std::string::npos) << result.tavroStderr;
    // Keeps the text from the hint up to ", not ", so "looks like VT100, not ANSI" is cut after
    // VT100. The given type may follow that point, and would otherwise trip the last check. If ",
    // not " is absent, the count is huge and substr runs to the end of stderr.
    std::string named = result.tavroStderr.substr(hint, result.tavroStderr.find(", not ", hint) - hint);
    EXPECT_NE(named.find(c.converter.name), std::string::npos) << named;
    // termType is the part before any slash, so FTTERM would also be caught within FTTERM/3101.
    EXPECT_EQ(named.find(c.termType), std::string::npos) << named;
}

INSTANTIATE_TEST_SUITE_P(Pairs, WrongTermType, testing::ValuesIn(EveryWrongTermType()),
                         [](const testing::TestParamInfo<WrongTypeCase>& param) {
                             // Uses termType, as in vt100_under_FTTERM, because the slash in some
                             // names isn't allowed in a test name.
                             return std::string(param.param.converter.term) + "_under_" + param.param.termType;
                         });

class RightTermType : public testing::TestWithParam<SimulatedType> {};

// The host stops answering after two frames: a time-out the terminal type has no
// part in, and no hint.
TEST_P(RightTermType, AStoppedHostGetsNoHint) {
    const SimulatedType& type = GetParam();
    Workspace workspace;
    WriteFile(workspace.HostPath("FILE"), RandomBytes(9000, 9));
    Session session;
    session.hostsimArgs = SimulatorArgs(type, "5");
    // Added after the shared arguments, so noise stays on and the missing hint is tested under the
    // same conditions as in WrongTermType.
    session.hostsimArgs.insert(session.hostsimArgs.end(), {"--stop-after", "2"});
    session.tavroArgs = {std::string("/TERMTYPE=") + type.termType, "/TIMEOUT=5,1"};
    session.transfer = {"GET", Workspace::PcArg("file"), "FILE"};
    SessionResult result = RunSession(workspace, session);
    EXPECT_EQ(result.tavroExit, 1) << Diagnosis(result);
    EXPECT_TRUE(Says(result, "Timeout limit reached while waiting for frame.")) << result.tavroStderr;
    // Looks for a shorter piece of the hint than WrongTermType does, so a hint with a different
    // beginning is caught too. The time-out check before it shows that the run ended in the way
    // that can bring a hint.
    EXPECT_FALSE(Says(result, "looks like")) << result.tavroStderr;
}

INSTANTIATE_TEST_SUITE_P(Types, RightTermType, testing::ValuesIn(kTypes),
                         [](const testing::TestParamInfo<SimulatedType>& param) {
                             return std::string(param.param.term);
                         });

}  // namespace
