// Signals sent to the whole program while it holds a terminal and a line: the
// keyboard's terminal and the line are both pseudo-terminals held by the test,
// so their modes can be read before and after the run.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app_test_support.h"

namespace {

// A pseudo-terminal whose master end the test holds.  A slave descriptor stays
// open too, as a device node always is there: without one the master reads as
// hung up between the runs.
struct Pty {
    Pty() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        path = ptsname(master);
        slave = open(path.c_str(), O_RDWR | O_NOCTTY);
    }
    ~Pty() {
        close(slave);
        close(master);
    }
    // The slave's mode: on Linux the master's termios calls act on the slave.
    termios Mode() const {
        termios mode{};
        tcgetattr(master, &mode);
        return mode;
    }
    bool Readable(int waitMs) const {
        pollfd ready{master, POLLIN, 0};
        return poll(&ready, 1, waitMs) > 0;
    }
    int master, slave;
    std::string path;
};

bool SameMode(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
           std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0 && cfgetospeed(&a) == cfgetospeed(&b);
}

// The whole program in a child: stdin is the keyboard's terminal, stdout and
// stderr go to `output`; the child's own signal dispositions are the defaults
// and it dumps no core.
pid_t StartTavro(const std::vector<std::string>& args, const std::filesystem::path& dir, int keyboard, int output) {
    const char* binary = std::getenv("TAVRO_BIN");
    if (!binary) ADD_FAILURE() << "TAVRO_BIN not set";
    pid_t child = fork();
    if (child == 0) {
        signal(SIGPIPE, SIG_DFL);
        rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        dup2(keyboard, 0);
        dup2(output, 1);
        dup2(output, 2);
        if (chdir(dir.c_str()) != 0) _exit(126);
        std::vector<char*> argv{const_cast<char*>(binary)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary, argv.data());
        _exit(127);
    }
    return child;
}

// The child's wait status; it is killed when it has not ended within ten seconds.
int WaitStatus(pid_t child) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "tavro did not end";
            return -1;
        }
        usleep(20'000);
    }
    return status;
}

std::string Describe(int status) {
    if (WIFSIGNALED(status)) return std::string("killed by ") + strsignal(WTERMSIG(status));
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    return "status " + std::to_string(status);
}

// Another program can take the line for itself: no exclusive mode left, no lock.
void ExpectLineFree(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    int exclusive = -1;
    EXPECT_EQ(ioctl(fd, TIOCGEXCL, &exclusive), 0);
    EXPECT_EQ(exclusive, 0) << "the line is still in exclusive mode";
    EXPECT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0) << "the line is still locked";
    close(fd);
}

class Signals : public testing::Test {
protected:
    // Each case starts from the modes found, whatever an earlier case left.
    void PutBack(const termios& keyboardMode, const termios& lineMode) {
        tcsetattr(keyboard.master, TCSANOW, &keyboardMode);
        tcsetattr(line.master, TCSANOW, &lineMode);
        int fd = open(line.path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ioctl(fd, TIOCNXCL);
        close(fd);
    }
    pid_t Start(const std::vector<std::string>& args, int out) {
        int terminal = open(keyboard.path.c_str(), O_RDWR | O_NOCTTY);
        pid_t child = StartTavro(args, dir, terminal, out);
        close(terminal);
        return child;
    }
    void SetUp() override {
        dir = MakeTempDir();
        WriteFile(dir / "small.txt", "a few bytes\r\n");
        // The host never answers: the run waits for its first screen until a signal comes.
        WriteFile(dir / "TAVRO.PRM", "PAUSE=0\nTIMEOUT=150,10\nDEVICE=" + line.path + "\n");
        output = open((dir / "out.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    void TearDown() override {
        close(output);
        std::filesystem::remove_all(dir);
    }
    std::filesystem::path dir;
    Pty keyboard, line;
    int output = -1;
};

struct SignalCase {
    int signalNumber;
    bool endsAsEscape;   // the keyboard's signals: the run's own end, exit status 1
};

constexpr SignalCase kSignalCases[] = {
    {SIGQUIT, false}, {SIGUSR1, false}, {SIGUSR2, false}, {SIGALRM, false},
    {SIGVTALRM, false}, {SIGPROF, false}, {SIGIO, false}, {SIGTERM, true},
};

TEST_F(Signals, EveryEndingSignalPutsTheTerminalAndTheLineBack) {
    const termios keyboardBefore = keyboard.Mode();
    const termios lineBefore = line.Mode();
    for (const SignalCase& c : kSignalCases) {
        SCOPED_TRACE(strsignal(c.signalNumber));
        PutBack(keyboardBefore, lineBefore);
        pid_t child = Start({"PUT", "small.txt", "SMALL"}, output);
        // The host command arriving means the line is raw and the keyboard in key mode.
        ASSERT_TRUE(line.Readable(10'000)) << "tavro sent nothing";
        EXPECT_FALSE(keyboard.Mode().c_lflag & ICANON) << "the keyboard is not in key mode";
        tcflush(line.master, TCIFLUSH);
        kill(child, c.signalNumber);
        int status = WaitStatus(child);
        if (c.endsAsEscape) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << Describe(status);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signalNumber) << Describe(status);
        }
        EXPECT_TRUE(SameMode(keyboard.Mode(), keyboardBefore)) << "the keyboard's terminal was left changed";
        EXPECT_TRUE(SameMode(line.Mode(), lineBefore)) << "the line was left raw";
        ExpectLineFree(line.path);
    }
}

// A run on several lines holds each line from its own thread: a fatal signal puts
// every one back, and an ending one ends every line through its own closing steps.
TEST_F(Signals, EveryLineOfARunOnSeveralLinesIsPutBack) {
    Pty second, third, fourth;
    const Pty* lines[] = {&line, &second, &third, &fourth};
    std::vector<termios> before;
    for (const Pty* each : lines) before.push_back(each->Mode());
    std::string batch;
    for (int i = 0; i < 4; ++i) {
        WriteFile(dir / ("f" + std::to_string(i)), "a few bytes\r\n");
        batch += "PUT f" + std::to_string(i) + " F" + std::to_string(i) + "\n";
    }
    WriteFile(dir / "jobs.lst", batch);
    const std::string devices = "/DEVICE=" + line.path + "," + second.path + "," + third.path + "," + fourth.path;
    for (int signalNumber : {SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(strsignal(signalNumber));
        PutBack(keyboard.Mode(), before[0]);
        for (int i = 1; i < 4; ++i) {
            tcsetattr(lines[i]->master, TCSANOW, &before[static_cast<size_t>(i)]);
            int fd = open(lines[i]->path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            ioctl(fd, TIOCNXCL);
            close(fd);
        }
        pid_t child = Start({"@jobs.lst", "/LINES=4", devices}, output);
        for (const Pty* each : lines) ASSERT_TRUE(each->Readable(10'000)) << each->path << ": tavro sent nothing";
        for (const Pty* each : lines) tcflush(each->master, TCIFLUSH);
        kill(child, signalNumber);
        int status = WaitStatus(child);
        if (signalNumber == SIGTERM) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << Describe(status);
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << Describe(status);
        }
        for (size_t i = 0; i < 4; ++i) {
            EXPECT_TRUE(SameMode(lines[i]->Mode(), before[i])) << lines[i]->path << " was left raw";
            ExpectLineFree(lines[i]->path);
        }
    }
}

// stdout and stderr a pipe whose reader has gone, as in "tavro ... 2>&1 | head -1".
TEST_F(Signals, WritesToAClosedPipeAreErrorsNotDeaths) {
    struct PipeCase {
        std::vector<std::string> args;
    };
    const PipeCase cases[] = {{{"/PAUSE=0"}}, {{"--help"}}, {{"--version"}}};
    const termios keyboardBefore = keyboard.Mode();
    for (const PipeCase& c : cases) {
        SCOPED_TRACE(c.args.front());
        PutBack(keyboardBefore, line.Mode());
        int pipeFds[2];
        ASSERT_EQ(pipe(pipeFds), 0);
        close(pipeFds[0]);
        pid_t child = Start(c.args, pipeFds[1]);
        close(pipeFds[1]);
        int status = WaitStatus(child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << Describe(status);
        EXPECT_TRUE(SameMode(keyboard.Mode(), keyboardBefore)) << "the keyboard's terminal was left changed";
    }
}

}  // namespace
