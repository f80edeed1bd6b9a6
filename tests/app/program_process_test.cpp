// The whole program as a process: arguments in, exit code and stderr out.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <vector>

#include "app_test_support.h"

namespace {

struct Outcome {
    int exitCode = -1;
    std::string out, err;
};

using Environment = std::vector<std::pair<std::string, std::string>>;

// Runs the binary in `dir` with stdin from /dev/null; gives up after ten seconds.
// A signal, when given, is sent half a second after the start; `environment`
// is set for the program on top of the test's own.
Outcome RunTavro(const std::vector<std::string>& args, const std::filesystem::path& dir, int signal = 0,
                 const Environment& environment = {}) {
    const char* binary = std::getenv("TAVRO_BIN");
    if (!binary) ADD_FAILURE() << "TAVRO_BIN not set";
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return {};
    pid_t child = fork();
    if (child == 0) {
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        close(out[0]);
        close(err[0]);
        if (chdir(dir.c_str()) != 0) _exit(126);
        for (const auto& [name, value] : environment) setenv(name.c_str(), value.c_str(), 1);
        std::vector<char*> argv{const_cast<char*>(binary)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(binary, argv.data());
        _exit(127);
    }
    close(out[1]);
    close(err[1]);
    Outcome outcome;
    auto signalAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    int open = 2;
    while (open > 0) {
        auto now = std::chrono::steady_clock::now();
        if (signal != 0 && now >= signalAt) {
            kill(child, signal);
            signal = 0;
        }
        auto until = signal != 0 ? signalAt : deadline;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        int ready = left.count() <= 0 ? 0 : poll(fds, 2, static_cast<int>(left.count()));
        if (ready == 0 && signal != 0) continue;
        if (left.count() <= 0 || ready <= 0) {
            kill(child, SIGKILL);
            ADD_FAILURE() << "tavro did not end";
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP))) continue;
            char buffer[4096];
            ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
            if (n <= 0) {
                close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            } else {
                (i == 0 ? outcome.out : outcome.err).append(buffer, static_cast<size_t>(n));
            }
        }
    }
    for (pollfd& fd : fds)
        if (fd.fd >= 0) close(fd.fd);
    int status = 0;
    waitpid(child, &status, 0);
    outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return outcome;
}

// A pseudo-terminal standing in for the converter's line.
struct Line {
    Line() {
        master = posix_openpt(O_RDWR | O_NOCTTY);
        grantpt(master);
        unlockpt(master);
        device = ptsname(master);
    }
    ~Line() { close(master); }
    int master;
    std::string device;
};

class Program : public testing::Test {
protected:
    void SetUp() override { dir = MakeTempDir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

// An error of the arguments, found before any parameter file was tried, is said on
// stderr with a pointer to --help, and draws no box.
TEST_F(Program, NoArgumentsGiveTheUsageAndExitCodeOne) {
    Outcome o = RunTavro({"/PAUSE=0"}, dir);
    EXPECT_EQ(o.exitCode, 1);
    EXPECT_EQ(o.err, "Usage: TAVRO <Param-file> PUT|GET <PC-file> <MF-file> <MF-options>\n"
                     "See tavro --help for the forms of the command line and the keywords.\n");
    EXPECT_EQ(o.out, "");
}

// Without a terminal there is no box to look at: the default PAUSE= of 3 s and
// the waits of the end tones are not spent, so a batch job or a mistyped command
// line ends at once.
TEST_F(Program, WithoutATerminalTheRunEndsWithoutWaiting) {
    Line line;
    WriteFile(dir / "TAVRO.PRM", "DEVICE=" + line.device + "\n");
    WriteFile(dir / "empty.lst", "");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* said;
    } cases[] = {
        {{}, 1, "Usage: TAVRO <Param-file> PUT|GET <PC-file> <MF-file> <MF-options>\n"},
        {{"@empty.lst"}, 0, "SUCCESS - EXIT CODE 0\nFile transfers complete.\n"},
    };
    for (const auto& c : cases) {
        auto start = std::chrono::steady_clock::now();
        Outcome o = RunTavro(c.args, dir);
        auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(o.exitCode, c.exitCode) << o.err;
        EXPECT_NE(o.err.find(c.said), std::string::npos) << o.err;
        EXPECT_LT(took, std::chrono::seconds(2)) << o.err;
    }
}

TEST_F(Program, AnEmptyBatchSucceedsWithTheLowBitsOfItsCode) {
    Line line;
    WriteFile(dir / "TAVRO.PRM", "; site\r\nPAUSE=0\r\nDEVICE=" + line.device + "\r\n  TRC=t.trc\r\n");
    WriteFile(dir / "empty.lst", "");
    Outcome o = RunTavro({"-OPTIONS=A\x1b" "B", "@empty.lst", "/RETURNCODES=300,2"}, dir);
    EXPECT_EQ(o.exitCode, 44) << o.err;
    EXPECT_NE(o.err.find("SUCCESS - EXIT CODE 300\nFile transfers complete.\n"), std::string::npos) << o.err;
    // The command line's settings stand beside the file's lines, in the order they took effect.
    std::string header = "\n>  \n>  command line: -OPTIONS=A^[B\n>  TAVRO.PRM\n>  ---------------------\n>  PAUSE=0"
                         "\n>  DEVICE=" + line.device + "\n>  TRC=t.trc\n>  command line: /RETURNCODES=300,2\n>  \n";
    std::ifstream trace(dir / "t.trc");
    std::string text((std::istreambuf_iterator<char>(trace)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find(header), std::string::npos) << text;
}

TEST_F(Program, ErrorsExitWithTheErrorCodeInForce) {
    WriteFile(dir / "TAVRO.PRM", "RETURNCODES=10,20\nPAUSE=0\n");
    Outcome o = RunTavro({"XYZ.PRM", "GET", "A", "B"}, dir);
    EXPECT_EQ(o.exitCode, 20);
    EXPECT_NE(o.err.find("ERROR - EXIT CODE 20\nCan't find parameter file \"XYZ.PRM\".\n"), std::string::npos) << o.err;
    Line line;
    o = RunTavro({"@missing.lst", "/RET=0,-1", "/DEVICE=" + line.device}, dir);
    EXPECT_EQ(o.exitCode, 255);
    EXPECT_NE(o.err.find("Unable to open BATCH file."), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("tavro: missing.lst: No such file or directory"), std::string::npos) << o.err;
}

// Names and values from the user reach stderr escaped: an ESC in them would
// otherwise act on the terminal that shows the message.
TEST_F(Program, ControlCharactersFromTheUserReachStderrEscaped) {
    Line line;
    struct EscapeCase {
        std::string parameterLines;
        std::vector<std::string> args;
        std::string expected;
    };
    const EscapeCase cases[] = {
        {"PAUSE=0\nDEVICE=" + line.device + "\n", {"PUT", "no\x1b[31m\nsuch", "X"},
         "tavro: no^[[31m^Jsuch: No such file or directory\n"},
        {"PAUSE=0\nBOGUS\x1b]0;x\x07=1\n", {"PUT", "a", "X"},
         "Invalid parameter \"BOGUS^[]0;x^G=1\" on line 2 of parm file.\n"},
        {"PAUSE=0\nDEVICE=/dev/\x1b[2Jnone\n", {"PUT", "a", "X"},
         "tavro: /dev/^[[2Jnone: open: No such file or directory\n"},
    };
    for (const EscapeCase& c : cases) {
        SCOPED_TRACE(c.expected);
        WriteFile(dir / "TAVRO.PRM", c.parameterLines);
        WriteFile(dir / "a", "data");
        Outcome o = RunTavro(c.args, dir);
        EXPECT_EQ(o.exitCode, 1);
        EXPECT_NE(o.err.find(c.expected), std::string::npos) << o.err;
        EXPECT_EQ(o.err.find('\x1b'), std::string::npos) << o.err;
    }
}

// A trace that cannot be opened leaves the run going, and stderr says why.
TEST_F(Program, ATraceThatCannotBeOpenedIsSaid) {
    Line line;
    WriteFile(dir / "TAVRO.PRM", "PAUSE=0\nDEVICE=" + line.device + "\nTRACEFILE=/nonexistent/dir/t.trc\n");
    WriteFile(dir / "empty.lst", "");
    Outcome o = RunTavro({"@empty.lst"}, dir);
    EXPECT_EQ(o.exitCode, 0) << o.err;
    EXPECT_NE(o.err.find("tavro: /nonexistent/dir/t.trc: trace not written: No such file or directory\n"),
              std::string::npos)
        << o.err;
}

// A FIFO without a writer, given as the parameter file, the batch file or the file
// to send, never holds the run: the ending signals end it as ESC does.
TEST_F(Program, AFifoWithoutAWriterGivesWayToTheEndingSignals) {
    Line line;
    WriteFile(dir / "site.prm", "PAUSE=0\nDEVICE=" + line.device + "\n");
    ASSERT_EQ(mkfifo((dir / "pipe.prm").c_str(), 0600), 0);
    const struct {
        std::vector<std::string> args;
        int signal;
    } cases[] = {
        {{"/PAUSE=0", "pipe.prm", "PUT", "a", "A"}, SIGTERM},
        {{"site.prm", "@pipe.prm"}, SIGINT},
        {{"site.prm", "PUT", "pipe.prm", "A"}, SIGHUP},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[1] + " " + c.args.back());
        Outcome o = RunTavro(c.args, dir, c.signal);
        EXPECT_EQ(o.exitCode, 1) << o.err;
        EXPECT_NE(o.err.find("Transfer ABORTED by user."), std::string::npos) << o.err;
    }
}

// A parameter or batch file that is a device, or more than 1 MB, is refused by name
// at once instead of being read for ever.
TEST_F(Program, EndlessAndOversizedTextFilesAreRefused) {
    Line line;
    WriteFile(dir / "site.prm", "PAUSE=0\nDEVICE=" + line.device + "\n");
    std::filesystem::create_symlink("/dev/zero", dir / "zero.prm");
    std::filesystem::create_symlink("/dev/zero", dir / "zero.lst");
    WriteFile(dir / "big.lst", std::string(3 << 20, 'P'));
    const struct {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"/PAUSE=0", "zero.prm", "PUT", "a", "A"}, "File \"zero.prm\" is not a regular file or a FIFO."},
        {{"site.prm", "@zero.lst"}, "File \"zero.lst\" is not a regular file or a FIFO."},
        {{"site.prm", "@big.lst"}, "File \"big.lst\" is longer than 1 MB."},
    };
    for (const auto& c : cases) {
        Outcome o = RunTavro(c.args, dir);
        EXPECT_EQ(o.exitCode, 1) << o.err;
        EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    }
}

TEST_F(Program, HelpAndVersionGoToStdout) {
    Outcome o = RunTavro({"--help"}, dir);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out.rfind("Usage: TAVRO ", 0), 0u);
    EXPECT_NE(o.out.find("\nDEVICE=          "), std::string::npos);
    EXPECT_EQ(o.err, "");
    o = RunTavro({"--version"}, dir);
    EXPECT_EQ(o.exitCode, 0);
    EXPECT_EQ(o.out, "tavro " TAVRO_VERSION "\n");
}

// A parameter file named without a directory is looked for in the current
// directory, the program's, $XDG_CONFIG_HOME/tavro/ (or ~/.config/tavro/ when
// XDG_CONFIG_HOME is unset or empty), and /etc/tavro/; stderr tells the places
// when none holds it.
TEST_F(Program, ParameterFilesAreFoundInTheUsersConfigurationDirectory) {
    std::filesystem::path home = dir / "home", xdg = dir / "xdg", work = dir / "work";
    for (const auto& d : {home / ".config/tavro", xdg / "tavro", work}) std::filesystem::create_directories(d);
    WriteFile(home / ".config/tavro/site.prm", "PACING=7\n");
    struct Case {
        Environment environment;
        std::string cwdFile;     // a site.prm in the current directory when not empty
        std::string read;
    };
    const Case cases[] = {
        {{{"HOME", home.string()}, {"XDG_CONFIG_HOME", ""}}, "", (home / ".config/tavro/site.prm").string()},
        {{{"HOME", home.string()}, {"XDG_CONFIG_HOME", xdg.string()}}, "", ""},
        {{{"HOME", home.string()}, {"XDG_CONFIG_HOME", ""}}, "PACING=8\n", "site.prm"},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(work / "site.prm");
        if (!c.cwdFile.empty()) WriteFile(work / "site.prm", c.cwdFile);
        Outcome o = RunTavro({"--check", "site"}, work, 0, c.environment);
        if (c.read.empty()) {
            EXPECT_EQ(o.exitCode, 1) << o.out;
            EXPECT_NE(o.out.find("Parameter file: (none read)\n"), std::string::npos) << o.out;
        } else {
            EXPECT_EQ(o.exitCode, 0) << o.out;
            EXPECT_NE(o.out.find("Parameter file: " + c.read + "\n"), std::string::npos) << o.out;
        }
    }
    WriteFile(xdg / "tavro/TAVRO.PRM", "PACING=6\n");
    Outcome o = RunTavro({"--check"}, work, 0, {{"HOME", home.string()}, {"XDG_CONFIG_HOME", xdg.string()}});
    EXPECT_NE(o.out.find("PACING=6 "), std::string::npos) << o.out;

    // Not found: the message as ever, then where it was looked for, after the box.
    std::filesystem::remove(xdg / "tavro/TAVRO.PRM");
    std::filesystem::remove(work / "site.prm");
    o = RunTavro({"/PAUSE=0", "site", "PUT", "a", "b"}, work, 0, {{"HOME", ""}, {"XDG_CONFIG_HOME", xdg.string()}});
    EXPECT_EQ(o.exitCode, 1);
    std::string places = "in ./ " + std::filesystem::path(std::getenv("TAVRO_BIN")).parent_path().string() + "/ " +
                         xdg.string() + "/tavro/ /etc/tavro/\n";
    EXPECT_NE(o.err.find("Default parameter file (TAVRO.PRM) not found.\ntavro: site is no parameter file: looked for site.PRM, site.prm, "
                         "SITE.PRM " + places + "tavro: looked for TAVRO.PRM, tavro.prm " + places),
              std::string::npos)
        << o.err;
}

// --check reads what a run reads, opens no device, and shows each value with
// where it came from; the error a run would end with ends the listing, with the
// exit code the run would return.
TEST_F(Program, CheckShowsEachValueWithItsOriginAndTheErrorOfTheRun) {
    WriteFile(dir / "site.prm", "; site\nBLK=400\n  p=9\nDEVICE=/dev/no-such-device\n");
    Outcome o = RunTavro({"--check", "-BLK=300", "site", "/PACING=100", "/NOCHECKING=N"}, dir);
    EXPECT_EQ(o.exitCode, 0) << o.out;
    for (const char* line : {"Parameter file: site.prm\n", "\nBLOCKSIZE=400", "  site.prm:2: BLK=400\n",
                             "\nPACING=100", "  command line: /PACING=100\n", "\nTERMTYPE=VT100",
                             "  built-in default\n", "\nDEVICE=/dev/no-such-device", "\nNOCHECKING=N",
                             "  command line: /NOCHECKING=N\n", "\nNo error: a run would go on to open the line.\n"})
        EXPECT_NE(o.out.find(line), std::string::npos) << line << "\n" << o.out;
    EXPECT_EQ(o.err, "");

    WriteFile(dir / "typo.prm", "RET=0,7\nTERMTIPE=ANSI\nPACING=5\n");
    o = RunTavro({"--check", "typo"}, dir);
    EXPECT_EQ(o.exitCode, 7) << o.out;
    EXPECT_NE(o.out.find("\nPACING=50 "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("\nError: Invalid parameter \"TERMTIPE=ANSI\" on line 2 of parm file.\n"
                         "tavro: typo.prm, line 2: TERMTIPE: did you mean TERMTYPE=?\nExit code: 7\n"),
              std::string::npos)
        << o.out;
    // NETWORK=L on the command line undoes the file's NASI; a letter that names no
    // driver changes nothing, and the listing says so.
    WriteFile(dir / "net.prm", "NETWORK=NASI\nDEVICE=/dev/no-such-device\n");
    o = RunTavro({"--check", "net", "/NETWORK=LOCAL"}, dir);
    EXPECT_NE(o.out.find("\nNETWORK=LOCAL "), std::string::npos) << o.out;
    o = RunTavro({"--check", "net", "/NETWORK=X"}, dir);
    EXPECT_NE(o.out.find("\nNETWORK=NASI "), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("  net.prm:1: NETWORK=NASI; command line: /NETWORK=X changes nothing\n"), std::string::npos)
        << o.out;
    // A run says the same on stderr, after its ERROR box.
    o = RunTavro({"/PAUSE=0", "typo", "PUT", "a", "b"}, dir);
    EXPECT_EQ(o.exitCode, 7);
    EXPECT_NE(o.err.find("of parm file.\ntavro: typo.prm, line 2: TERMTIPE: did you mean TERMTYPE=?\n"), std::string::npos)
        << o.err;
}

// An option the program does not know is said to be one, with the usage error's
// exit code, and is never read as a setting or a file.
// --check reads the transfers as a run would before it asks the host for anything:
// the files a run would fail on fail the check, with the run's message and code.
TEST_F(Program, CheckReadsTheTransfersAsARunWould) {
    WriteFile(dir / "site.prm", "RET=0,6\n");
    WriteFile(dir / "here.txt", "data");
    WriteFile(dir / "good.lst", "PUT here.txt HERE\nGET copy.txt COPY\n");
    WriteFile(dir / "blank.lst", "PUT here.txt HERE\n\n");
    WriteFile(dir / "gone.lst", "GET copy.txt COPY\nPUT gone.txt GONE\n");
    std::filesystem::create_directory(dir / "adir");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* said;
    } cases[] = {
        {{"site", "PUT", "here.txt", "HERE"}, 0, "\nNo error: a run would go on to open the line.\n"},
        {{"site", "@good.lst"}, 0, "\nNo error: a run would go on to open the line.\n"},
        {{"site"}, 0, "\nNo error: a run would go on to open the line.\n"},
        {{"site", "PUT", "gone.txt", "GONE"}, 6, "\nError: Can't open PC file for input.\ntavro: gone.txt: No such file or directory\n"},
        {{"site", "GET", "adir", "X"}, 6, "\nError: Can't open PC file for output.\ntavro: adir: Is a directory\n"},
        {{"site", "GET", "nodir/x", "X"}, 6, "\nError: Can't open PC file for output.\n"},
        {{"site", "PUT", "here.txt"}, 6, "\nError: Usage: TAVRO"},
        {{"site", "@none.lst"}, 6, "\nError: Unable to open BATCH file.\ntavro: none.lst: No such file or directory\n"},
        {{"site", "@blank.lst"}, 6, "\nError: Batch file error: \ntavro: blank.lst, line 2: an empty line"},
        {{"site", "@gone.lst"}, 6, "\nError: Can't open PC file for input.\ntavro: gone.txt: No such file or directory\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--check"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = RunTavro(args, dir);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.args.back() << "\n" << o.out;
        EXPECT_NE(o.out.find(c.said), std::string::npos) << c.args.back() << "\n" << o.out;
    }
}

// --check lists the lines a run would open from DEVICE=, and a list that can't
// serve several lines is the run's error.
TEST_F(Program, CheckListsTheLinesARunWouldOpen) {
    WriteFile(dir / "site.prm", "PAUSE=0\n");
    const struct {
        std::vector<std::string> args;
        int exitCode;
        const char* said;
    } cases[] = {
        {{"-DEVICE=/dev/ttyUSB0"}, 0, "\nLine: /dev/ttyUSB0\n\nNo error"},
        {{"-PORT=2"}, 0, "\nLine: /dev/ttyS1\n"},
        {{"-DEVICE=/dev/a, /dev/b"}, 0, "\nLine: the first of these devices that opens:\n  /dev/a\n  /dev/b\n"},
        {{"-LINES=2", "-DEVICE=/dev/a,/dev/b,/dev/c"}, 0, "\nLines: 2, one a device:\n  line 1: /dev/a\n  line 2: /dev/b\n"
                                                          "  not used: /dev/c\n"},
        {{"-LINES=3", "-DEVICE=/dev/a,/dev/b"}, 0, "\nLines: 2, not the 3 of LINES=, one a device:\n"},
        {{"-LINES=2", "-NET=N", "-DEVICE=h:1,telnet:h:2,h:3"}, 0,
         "\nLines: up to 2, each circuit that answers, tried in turn:\n  circuit 0 (h:1)\n  circuit 1 (telnet:h:2)\n"
         "  circuit 2 (h:3)\n"},
        {{"-NET=N", "-DEVICE=,h:1"}, 0, "\nLine: circuit 1 (h:1)\n"},
        {{"-LINES=2", "-DEVICE=/dev/a,,/dev/b"}, 1, "\nError: Entry 2 of DEVICE= is empty.\nExit code: 1\n"},
        {{"-LINES=4", "-DEVICE=/dev/a,/dev/a"}, 1, "\nError: DEVICE= names /dev/a twice.\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> args{"--check", "site"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        Outcome o = RunTavro(args, dir);
        EXPECT_EQ(o.exitCode, c.exitCode) << c.args.back() << "\n" << o.out;
        EXPECT_NE(o.out.find(c.said), std::string::npos) << c.args.back() << "\n" << o.out;
    }
}

// Where a run would use another value than the one written, --check says so; the
// same value written shorter or in another case is no other value.
TEST_F(Program, CheckSaysWhereARunUsesAnotherValue) {
    WriteFile(dir / "site.prm", "PAUSE=0\n");
    Outcome o = RunTavro({"--check", "site", "/TERMTYPE=FOO", "/BITS=9Q1", "/BAUD=9601"}, dir);
    EXPECT_EQ(o.exitCode, 0) << o.out;
    for (const char* said : {"/TERMTYPE=FOO (a run uses VT100, not FOO)\n", "/BITS=9Q1 (a run uses 8N1, not 9Q1)\n",
                             "/BAUD=9601 (a run uses 9600, not 9601)\n"})
        EXPECT_NE(o.out.find(said), std::string::npos) << said << "\n" << o.out;
    o = RunTavro({"--check", "site", "/TERMTYPE=3101", "/BITS=7e", "/BAUD=96"}, dir);
    EXPECT_EQ(o.out.find("(a run uses"), std::string::npos) << o.out;
}

TEST_F(Program, AnUnknownOptionPointsToHelp) {
    WriteFile(dir / "TAVRO.PRM", "PAUSE=0\n");
    Outcome o = RunTavro({"/RET=0,3", "--verison"}, dir);
    EXPECT_EQ(o.exitCode, 3);
    EXPECT_EQ(o.err, "Unknown option \"--verison\"; see tavro --help.\n");
    EXPECT_EQ(o.out, "");
}

}  // namespace
