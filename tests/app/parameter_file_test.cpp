#include <gtest/gtest.h>

#include <vector>

#include "app/command_line.h"
#include "app/dos_text.h"
#include "app/parameter_file.h"
#include "app/settings.h"
#include "app_test_support.h"
#include "support/scripted_port.h"

namespace {

std::vector<std::string> LinesOf(const std::string& content) {
    auto dir = MakeTempDir();
    WriteFile(dir / "f.txt", content);
    DosTextFile file;
    EXPECT_TRUE(OpenDosText(file, (dir / "f.txt").string()));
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
    {"a\r\rb\r\n", {"a\r\rb"}},
    {"a\r\r\n", {"a\r"}},
    {"a\n\nb\n", {"a", "", "b"}},
    {"a\nb\x1a" "c\nd\n", {"a", "b"}},
    {"\x1a" "a\n", {}},
    {"", {}},
    {std::string(85, 'x') + "\n", {std::string(80, 'x'), std::string(5, 'x')}},
    {std::string(80, 'x') + "\r\ny\n", {std::string(80, 'x'), "y"}},
    {std::string(80, 'x') + "\n\ny\n", {std::string(80, 'x'), "", "y"}},
    {std::string(160, 'x'), {std::string(80, 'x'), std::string(80, 'x')}},
};

TEST(DosText, LineEndsCtrlZAndTheEightyCharacterRule) {
    for (const TextCase& c : kTextCases) EXPECT_EQ(LinesOf(c.content), c.lines) << c.content;
}

TEST(DosText, ADirectoryCannotBeOpened) {
    auto dir = MakeTempDir();
    DosTextFile file;
    EXPECT_FALSE(OpenDosText(file, dir.string()));
    std::filesystem::remove_all(dir);
}

class ParameterFile : public testing::Test {
protected:
    void SetUp() override {
        ResetRunForTest();
        dir = MakeTempDir();
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::string Write(const std::string& content) {
        WriteFile(dir / "site.prm", content);
        return (dir / "site.prm").string();
    }
    std::filesystem::path dir;
};

TEST_F(ParameterFile, AppliesEveryLineAndRecordsItsName) {
    std::string name = Write("; comment\r\n\r\n   PACING=120\r\nBLK=300\r\nnothing here\r\nTRM=ANSI");
    EXPECT_TRUE(ReadParameterFile(name, false));
    EXPECT_EQ(commandLine.parameterFile, name);
    EXPECT_EQ(settings.pacing, 120);
    EXPECT_EQ(settings.blockSize, 300);
    EXPECT_EQ(settings.termType, 3);
}

TEST_F(ParameterFile, ErrorsCarryTheLineNumberCountingEveryLine) {
    std::string name = Write("; one\n\n" + std::string(85, ';') + "\nBOGUS=1\n");
    EXPECT_EQ(FatalMessageOf([&] { ReadParameterFile(name, false); }),
              "Invalid parameter \"BOGUS=1\" on line 5 of parm file.");
    name = Write("PACING=7\nENTER=^{\n");
    EXPECT_EQ(FatalMessageOf([&] { ReadParameterFile(name, false); }),
              "Bad key definition \"{\" on line 2 of parm file.");
    EXPECT_EQ(settings.pacing, 7);
}

TEST_F(ParameterFile, AMissingFileIsNoError) {
    EXPECT_FALSE(ReadParameterFile((dir / "none.prm").string(), false));
}

TEST_F(ParameterFile, EchoChangesNothing) {
    std::string name = Write("PACING=120\nSEND=\n");
    EXPECT_TRUE(ReadParameterFile(name, true));
    EXPECT_EQ(settings.pacing, 50);
}

}  // namespace
