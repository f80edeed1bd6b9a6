#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <vector>

#include "app/command_line.h"
#include "app/parameter_file.h"
#include "console/keyboard.h"
#include "core/dos_text.h"
#include "core/settings.h"
#include "app_test_support.h"
#include "support/test_run.h"

using namespace tavro;

namespace {

// A FIFO is waited for as the run would: hearing its console, for its TIMEOUT=.
FifoWait WaitOf(const Run& run) { return FifoWait{run.reports.console, run.settings.timeoutSeconds}; }

std::vector<std::string> LinesOf(const std::string& content) {
    TestRun run;
    auto dir = MakeTempDir();
    WriteFile(dir / "f.txt", content);
    DosTextFile file;
    EXPECT_TRUE(OpenDosText(file, (dir / "f.txt").string(), WaitOf(run)));
    std::vector<std::string> lines;
    std::string line;
    while (ReadDosLine(file, line)) lines.push_back(line);
    std::filesystem::remove_all(dir);
    return lines;
}

using Lines = std::vector<std::string>;

struct TextCase {
    std::string content;
    Lines lines;
};

const TextCase kTextCases[] = {
    {"a\r\nb\r\n", {"a", "b"}},
    {"a\nb", {"a", "b"}},
    // A lone CR ends a line too, as old Macintosh editors write them.
    {"a\r\rb\r\n", {"a", "", "b"}},
    {"a\r\r\n", {"a", ""}},
    {"PUT a.bin 'A.BIN'\rPUT a.bin 'B.BIN'\r", {"PUT a.bin 'A.BIN'", "PUT a.bin 'B.BIN'"}},
    {"PACING=120\rBLK=300\n\rTRM=ANSI", {"PACING=120", "BLK=300", "", "TRM=ANSI"}},
    // An editor's byte-order mark is no part of the first line; one further on is text.
    {"\xEF\xBB\xBFPACING=120\r\nBLK=300", {"PACING=120", "BLK=300"}},
    {"a\n\xEF\xBB\xBF" "b", {"a", "\xEF\xBB\xBF" "b"}},
    {"a\n\nb\n", {"a", "", "b"}},
    {"a\nb\x1a" "c\nd\n", {"a", "b"}},
    {"\x1a" "a\n", {}},
    {"", {}},
    // Lines are whole up to the room of a path; the CR of a CR LF is not counted.
    {std::string(85, 'x') + "\n", {std::string(85, 'x')}},
    {std::string(80, 'x') + "\n\ny\n", {std::string(80, 'x'), "", "y"}},
    {std::string(160, 'x'), {std::string(160, 'x')}},
    {std::string(4095, 'x') + "\r\ny\r\n", {std::string(4095, 'x'), "y"}},
};

TEST(DosText, LineEndsCtrlZAndWholeLines) {
    for (const TextCase& c : kTextCases) EXPECT_EQ(LinesOf(c.content), c.lines) << c.content.substr(0, 90);
}

// A line beyond the room ends the reading with the file's name and the line's real
// number; the lines before it were read.
TEST(DosText, ALineLongerThanAPathIsRefused) {
    const struct {
        std::string content;
        size_t linesBefore;
        int lineNumber;
    } cases[] = {
        {std::string(4096, 'x') + "\n", 0, 1},
        {"a\r\n" + std::string(200, 'b') + "\r\n" + std::string(5000, 'c'), 2, 3},
        {"a\n" + std::string(4096, 'd') + "\r\n", 1, 2},
    };
    for (const auto& c : cases) {
        TestRun run;
        auto dir = MakeTempDir();
        std::string path = (dir / "f.txt").string();
        WriteFile(path, c.content);
        DosTextFile file;
        std::vector<std::string> lines;
        std::string message = FatalMessageOf([&] {
            OpenDosText(file, path, WaitOf(run));
            for (std::string line; ReadDosLine(file, line);) lines.push_back(line);
        });
        EXPECT_EQ(message, "Line " + std::to_string(c.lineNumber) + " of \"" + path + "\" is longer than 4095 characters.");
        EXPECT_EQ(lines.size(), c.linesBefore);
        std::filesystem::remove_all(dir);
    }
}

// Neither a device nor an endless or oversized file can hold the run.
TEST(DosText, OnlyRegularFilesAndFifosOfAtMostOneMegabyte) {
    TestRun run;
    auto dir = MakeTempDir();
    std::filesystem::create_symlink("/dev/zero", dir / "zero.prm");
    WriteFile(dir / "big.prm", std::string((1 << 20) + 1, ';'));
    WriteFile(dir / "full.prm", std::string(1 << 20, ';'));
    const struct {
        const char* name;
        const char* complaint;   // empty: read
    } cases[] = {
        {"zero.prm", " is not a regular file or a FIFO."},
        {"big.prm", " is longer than 1 MB."},
        {"full.prm", ""},
    };
    for (const auto& c : cases) {
        std::string path = (dir / c.name).string();
        DosTextFile file;
        std::string message = FatalMessageOf([&] { EXPECT_TRUE(OpenDosText(file, path, WaitOf(run))); });
        EXPECT_EQ(message, *c.complaint ? "File \"" + path + "\"" + c.complaint : "") << c.name;
    }
    std::filesystem::remove_all(dir);
}

// A FIFO is read to its writer's end; one that gets no writer ends the run after the
// time-out, and an ESC (or an ending signal) ends the wait at once.
TEST(DosText, AFifoIsReadToItsEndOrWaitedForWithABound) {
    TestRun run;
    run.settings.timeoutSeconds = 1;
    auto dir = MakeTempDir();
    std::string path = (dir / "jobs.fifo").string();
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    pid_t writer = fork();
    if (writer == 0) {
        int fd = open(path.c_str(), O_WRONLY);
        usleep(100'000);
        const char text[] = "PUT a b\r\nGET c d\r\n";
        _exit(write(fd, text, sizeof text - 1) == sizeof text - 1 ? 0 : 1);
    }
    DosTextFile file;
    EXPECT_TRUE(OpenDosText(file, path, WaitOf(run)));
    EXPECT_EQ(file.text, "PUT a b\r\nGET c d\r\n");
    waitpid(writer, nullptr, 0);
    EXPECT_EQ(FatalMessageOf([&] { OpenDosText(file, path, WaitOf(run)); }),
              "Nothing came from the FIFO \"" + path + "\" in 1 seconds.");
    run.InjectEscape();
    EXPECT_EQ(FatalMessageOf([&] { OpenDosText(file, path, WaitOf(run)); }), "Transfer ABORTED by user.");
    std::filesystem::remove_all(dir);
}

TEST(DosText, ADirectoryCannotBeOpened) {
    TestRun run;
    auto dir = MakeTempDir();
    DosTextFile file;
    EXPECT_FALSE(OpenDosText(file, dir.string(), WaitOf(run)));
    std::filesystem::remove_all(dir);
}

class ParameterFile : public RunFixture {
protected:
    void SetUp() override { dir = MakeTempDir(); }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& content) {
        WriteFile(dir / "site.prm", content);
        return (dir / "site.prm").string();
    }
    std::filesystem::path dir;
};

TEST_F(ParameterFile, AppliesEveryLineAndRecordsItsName) {
    std::string name = Write("; comment\r\n\r\n   PACING=120\r\nBLK=300\r\nnothing here\r\nTRM=ANSI");
    EXPECT_TRUE(ReadParameterFile(*this, name, false));
    EXPECT_EQ(commandLine.parameterFile, name);
    EXPECT_EQ(settings.pacing, 120);
    EXPECT_EQ(settings.blockSize, 300);
    EXPECT_EQ(settings.termType, 3);
}

// Lone CR line ends and an editor's byte-order mark: every line applies on its own.
TEST_F(ParameterFile, LoneCrLinesAndAByteOrderMarkApplyEachLine) {
    std::string name = Write("\xEF\xBB\xBFPACING=120\rBLK=300\rTRM=ANSI\r");
    EXPECT_TRUE(ReadParameterFile(*this, name, false));
    EXPECT_EQ(settings.pacing, 120);
    EXPECT_EQ(settings.blockSize, 300);
    EXPECT_EQ(settings.termType, 3);
    name = Write("PACING=120\rBOGUS=1\r");
    EXPECT_EQ(FatalMessageOf([&] { ReadParameterFile(*this, name, false); }),
              "Invalid parameter \"BOGUS=1\" on line 2 of parm file.");
}

// A line of 85 characters is one line: the line after it is line 4.
TEST_F(ParameterFile, ErrorsCarryTheLineNumberCountingEveryLine) {
    std::string name = Write("; one\n\n" + std::string(85, ';') + "\nBOGUS=1\n");
    EXPECT_EQ(FatalMessageOf([&] { ReadParameterFile(*this, name, false); }),
              "Invalid parameter \"BOGUS=1\" on line 4 of parm file.");
    name = Write("PACING=7\nENTER=^{\n");
    EXPECT_EQ(FatalMessageOf([&] { ReadParameterFile(*this, name, false); }),
              "Bad key definition \"{\" on line 2 of parm file.");
    EXPECT_EQ(settings.pacing, 7);
}

TEST_F(ParameterFile, AMissingFileIsNoError) {
    EXPECT_FALSE(ReadParameterFile(*this, (dir / "none.prm").string(), false));
}

// A long device path or file name is used whole, not cut at 80 characters.
TEST_F(ParameterFile, LongValuesAreTakenWhole) {
    const std::string device = "/dev/serial/by-id/usb-" + std::string(98, 'd');
    const std::string journal = "/var/log/" + std::string(300, 'j') + ".log";
    ASSERT_EQ(device.size(), 120u);
    std::string name = Write("DEVICE=" + device + "\r\nLOGFILE=" + journal + "\r\nPACING=120\r\n");
    EXPECT_TRUE(ReadParameterFile(*this, name, false));
    EXPECT_EQ(settings.device, device);
    EXPECT_EQ(settings.journalFile, journal);
    EXPECT_EQ(settings.pacing, 120);
}

// The echo for the trace shows the lines as the applying read found them: a FIFO
// gives its lines only once.
TEST_F(ParameterFile, TheEchoUsesTheLinesAlreadyRead) {
    std::string name = Write("PACING=120\n");
    EXPECT_TRUE(ReadParameterFile(*this, name, false));
    std::filesystem::remove(name);
    EXPECT_TRUE(ReadParameterFile(*this, name, true));
}

TEST_F(ParameterFile, EchoChangesNothing) {
    std::string name = Write("PACING=120\nSEND=\n");
    EXPECT_TRUE(ReadParameterFile(*this, name, true));
    EXPECT_EQ(settings.pacing, 50);
}

}  // namespace
