// The program in a real terminal (tmux): the ERROR box is drawn, a key ends the
// pause, the terminal is given back as it was, and the box's lines stay on it.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "app_test_support.h"

namespace {

std::string Output(const std::string& command) {
    std::string text;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[4096];
        size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        pclose(pipe);
    }
    return text;
}

std::string ReadAll(const std::filesystem::path& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class Terminal : public testing::Test {
protected:
    void SetUp() override {
        if (std::system("command -v tmux >/dev/null 2>&1") != 0) GTEST_SKIP() << "tmux is not installed";
        dir = MakeTempDir();
        tmux = "tmux -f /dev/null -L tavro-app-" + std::to_string(getpid()) + " ";
    }
    void TearDown() override {
        if (dir.empty()) return;
        Output(tmux + "kill-server 2>/dev/null");
        std::filesystem::remove_all(dir);
    }
    std::string Screen() { return Output(tmux + "capture-pane -p -t t"); }
    // Polls the pane (or a file) until the text shows up, for at most ten seconds.
    bool WaitFor(const std::function<std::string()>& read, const std::string& text) {
        for (int i = 0; i < 200; ++i) {
            if (read().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::filesystem::path dir;
    std::string tmux;
};

TEST_F(Terminal, ErrorBoxIsDrawnAndTheTerminalRestored) {
    const char* binary = std::getenv("TAVRO_BIN");
    ASSERT_NE(binary, nullptr);
    // The usage error comes after the parameter file: it is the run's, in the box.
    WriteFile(dir / "site.prm", "PACING=50\n");
    WriteFile(dir / "run.sh", "stty -a > before.txt\n" + std::string(binary) +
                                  " /PAUSE=20 site GET a\necho \"rc=$?\" > rc.txt\nstty -a > after.txt\necho ENDED\nsleep 60\n");
    std::string start = tmux + "new-session -d -s t -x 80 -y 25 -c " + dir.string() + " 'sh run.sh'";
    ASSERT_EQ(std::system(start.c_str()), 0);

    ASSERT_TRUE(WaitFor([&] { return Screen(); }, "ERROR - EXIT CODE 1")) << Screen();
    std::string screen = Screen();
    EXPECT_NE(screen.find("Usage: TAVRO <Param-file> PUT|GET <PC-file> <MF-file> <MF-options>"), std::string::npos)
        << screen;
    EXPECT_NE(screen.find("M O S K   T A V R O"), std::string::npos) << screen;

    Output(tmux + "send-keys -t t x");
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir / "rc.txt"); }, "rc=1")) << Screen();
    ASSERT_TRUE(WaitFor([&] { return Screen(); }, "ENDED")) << Screen();
    // The display is gone; what its box said stands as plain lines above the shell's next output.
    screen = Screen();
    EXPECT_EQ(screen.find("M O S K   T A V R O"), std::string::npos) << screen;
    EXPECT_NE(screen.find("ERROR - EXIT CODE 1\nUsage: TAVRO <Param-file> PUT|GET <PC-file> <MF-file> <MF-options>\n"
                          "ENDED"),
              std::string::npos)
        << screen;
    EXPECT_EQ(ReadAll(dir / "after.txt"), ReadAll(dir / "before.txt"));
}

// With no arguments at all there is no run to show: the usage and the pointer to
// --help are on the terminal at once, with no box to wait through.
TEST_F(Terminal, AUsageErrorIsSaidAtOnceWithoutABox) {
    const char* binary = std::getenv("TAVRO_BIN");
    ASSERT_NE(binary, nullptr);
    WriteFile(dir / "run.sh", std::string(binary) + " /PAUSE=20\necho \"rc=$?\" > rc.txt\necho ENDED\nsleep 60\n");
    std::string start = tmux + "new-session -d -s t -x 80 -y 25 -c " + dir.string() + " 'sh run.sh'";
    ASSERT_EQ(std::system(start.c_str()), 0);
    // Well within the 20 s the box would have stood.
    ASSERT_TRUE(WaitFor([&] { return ReadAll(dir / "rc.txt"); }, "rc=1")) << Screen();
    ASSERT_TRUE(WaitFor([&] { return Screen(); }, "ENDED")) << Screen();
    std::string screen = Screen();
    EXPECT_NE(screen.find("Usage: TAVRO <Param-file> PUT|GET <PC-file> <MF-file> <MF-options>\n"
                          "See tavro --help for the forms of the command line and the keywords.\nENDED"),
              std::string::npos)
        << screen;
    EXPECT_EQ(screen.find("ERROR - EXIT CODE"), std::string::npos) << screen;
}

}  // namespace
