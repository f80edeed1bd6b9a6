// The examples work as shipped: each one, with only DEVICE= pointed at the
// simulator, uploads a file to a simulated host of its terminal type and link
// and gets it back byte for byte.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <ostream>

#include "docs/doc_files.h"

namespace fs = std::filesystem;

namespace {

struct ExampleRun {
    const char* example;
    const char* simulatorOptions;   // terminal type and link that the example is set up for
};

void PrintTo(const ExampleRun& run, std::ostream* out) { *out << run.example; }

constexpr ExampleRun kRuns[] = {
    {"vt100.prm", "--term vt100"},   {"ansi.prm", "--term ansi"},   {"ftterm.prm", "--term ftterm"},
    {"tv950.prm", "--term tv950"},   {"hydra.prm", "--term hydra"}, {"usb9600.prm", "--term vt100"},
    {"telnet.prm", "--term vt100 --link tcp --telnet"},
};

// The simulator for one client session; its first line of output is the DEVICE= setting.
struct Simulator {
    FILE* output = nullptr;
    std::string device;

    Simulator(const std::string& options, const fs::path& hostDir) {
        output = popen((docs::ShellQuote(docs::HostsimBinary().string()) + " " + options +
                        " --idle 10 --host-dir " + docs::ShellQuote(hostDir.string()) + " 2>/dev/null")
                           .c_str(),
                       "r");
        char line[512];
        if (output && std::fgets(line, sizeof line, output)) device = line;
        while (!device.empty() && (device.back() == '\n' || device.back() == '\r')) device.pop_back();
    }
    // The simulator's exit status once its client has gone.
    int Finish() {
        int status = output ? pclose(output) : -1;
        output = nullptr;
        return status;
    }
    ~Simulator() {
        if (output) pclose(output);
    }
};

// A file with every byte value and some text lines, so that the file data code
// and the host's storage are both exercised.
std::string SampleContent() {
    std::string content = "first line\r\nsecond line\r\n";
    for (int i = 0; i < 1024; ++i) content += static_cast<char>(i * 7 % 256);
    return content;
}

// Runs tavro in `dir` with the example named by its absolute path.
docs::CommandResult RunTavro(const fs::path& dir, const std::string& example, const std::string& arguments) {
    return docs::RunCommand("cd " + docs::ShellQuote(dir.string()) + " && " +
                            docs::ShellQuote(docs::TavroBinary().string()) + " " +
                            docs::ShellQuote((docs::SourceDir() / "examples" / example).string()) + " " + arguments +
                            " /PAUSE=0 /TIMEOUT=5,1 /LOGFILE= /TRACEFILE= </dev/null 2>&1");
}

}  // namespace

class ExamplesAgainstSimulator : public testing::TestWithParam<ExampleRun> {};

TEST_P(ExamplesAgainstSimulator, UploadsAndDownloadsAFileUnchanged) {
    const ExampleRun& run = GetParam();
    docs::TempDir work;
    fs::path hostDir = work.path / "host";
    fs::create_directory(hostDir);
    std::ofstream(work.path / "sample.bin", std::ios::binary) << SampleContent();

    for (const char* direction : {"put sample.bin", "get back.bin"}) {
        Simulator simulator(run.simulatorOptions, hostDir);
        ASSERT_EQ(simulator.device.rfind("DEVICE=", 0), 0u) << simulator.device;
        docs::CommandResult tavro =
            RunTavro(work.path, run.example, std::string(direction) + " \"'SAMPLE.BIN'\" /" + simulator.device);
        EXPECT_EQ(tavro.status, 0) << direction << ":\n" << tavro.output;
        EXPECT_EQ(simulator.Finish(), 0) << direction;
    }
    EXPECT_EQ(docs::ReadFile(hostDir / "SAMPLE.BIN"), SampleContent());
    EXPECT_EQ(docs::ReadFile(work.path / "back.bin"), SampleContent());
}

INSTANTIATE_TEST_SUITE_P(Examples, ExamplesAgainstSimulator, testing::ValuesIn(kRuns),
                         [](const testing::TestParamInfo<ExampleRun>& each) {
                             std::string name = each.param.example;
                             return name.substr(0, name.find('.'));
                         });
