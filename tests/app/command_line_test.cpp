/*
 * Checks how the program's arguments choose a parameter file, apply settings and name a single job
 * or a batch file, and which message a wrong line ends in. The tests lay out parameter files in
 * temporary directories, parse a line into a run, and then look at that run's command line,
 * settings and state. A PACING value written to a file shows afterwards whether that file was
 * read, and which of several won. Where lines must not influence each other, each is parsed into a
 * new TestRun.
 */
#include <gtest/gtest.h>

#include <vector>

#include "app/command_line.h"
#include "app/keywords.h"
#include "core/settings.h"
#include "app_test_support.h"
#include "support/test_run.h"

using namespace tavro;

namespace {

using Args = std::vector<std::string>;

// The current directory and the program's directory are two temporary directories.
class CommandLineTest : public RunFixture {
protected:
    void SetUp() override {
        here = MakeTempDir();
        program = MakeTempDir();
        // The slash at the end is needed: the expected paths below are this text with the file
        // name put straight after it.
        commandLine.programDirectory = program.string() + "/";
        cwd = std::make_unique<CurrentDirectory>(here);
    }
    void TearDown() override {
        // Going back to the previous directory comes first; otherwise the process would stand in a
        // directory that is being removed.
        cwd.reset();
        std::filesystem::remove_all(here);
        std::filesystem::remove_all(program);
    }
    // Takes the run as an argument so that a test can parse into another one than the fixture
    // itself.
    static std::string Parse(TestRun& run, const Args& args) {
        return FatalMessageOf([&] { ParseCommandLine(run, args); });
    }
    std::string Parse(const Args& args) { return Parse(*this, args); }
    std::filesystem::path here, program;
    std::unique_ptr<CurrentDirectory> cwd;
};

TEST_F(CommandLineTest, NamedFileDirectionAndFiles) {
    WriteFile(here / "SITE.PRM", "PACING=7\n");
    EXPECT_EQ(Parse({"SITE", "PUT", "C:/DATA.TXT", "'USER.DATA'", "ASCII", "CRLF"}), "");
    // The name is recorded as it was opened: with the suffix that was added, and without a
    // directory because it was found in the current one.
    EXPECT_EQ(commandLine.parameterFile, "SITE.PRM");
    EXPECT_EQ(settings.pacing, 7);
    EXPECT_EQ(commandLine.job.direction, Direction::Upload);
    EXPECT_EQ(commandLine.job.pcFile, "C:/DATA.TXT");
    // Each word of the host file is joined on with a blank before it, the first one too, which is
    // why the text begins with a blank.
    EXPECT_EQ(commandLine.job.mfSpec, " 'USER.DATA' ASCII CRLF");
    EXPECT_FALSE(runState.batchMode);
}

TEST_F(CommandLineTest, ParameterFileSearch) {
    struct Case {
        const char* where;   // "here" or "program"
        const char* file;
        const char* argument;
        const char* opened;  // relative to the directory where it stands
    };
    // A name without a suffix is found with .PRM or .prm, and in upper case if its own case fails;
    // site.cfg has a suffix and is found as it stands. In the last four rows GET names no
    // parameter file, so the default is read and "GET GET a b" is still a complete transfer.
    const Case cases[] = {
        {"here", "SITE.PRM", "SITE", "SITE.PRM"},
        {"here", "SITE.prm", "SITE", "SITE.prm"},
        {"program", "SITE.PRM", "SITE", "SITE.PRM"},
        {"program", "SITE.prm", "SITE", "SITE.prm"},
        {"here", "SITE.PRM", "site", "SITE.PRM"},
        {"here", "site.prm", "site", "site.prm"},
        {"here", "SITE.PRM", "Site", "SITE.PRM"},
        {"program", "SITE.PRM", "site", "SITE.PRM"},
        {"here", "site.cfg", "site.cfg", "site.cfg"},
        {"program", "site.cfg", "site.cfg", "site.cfg"},
        {"here", "TAVRO.PRM", "GET", "TAVRO.PRM"},
        {"here", "tavro.prm", "GET", "tavro.prm"},
        {"program", "TAVRO.PRM", "GET", "TAVRO.PRM"},
        {"program", "tavro.prm", "GET", "tavro.prm"},
    };
    for (const Case& c : cases) {
        // A file left over from the case before could be found first and hide the one this case is
        // about.
        for (const auto& dir : {here, program})
            for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove(entry);
        TestRun run;
        run.commandLine.programDirectory = program.string() + "/";
        bool inProgram = std::string(c.where) == "program";
        WriteFile((inProgram ? program : here) / c.file, "PACING=9\n");
        EXPECT_EQ(Parse(run, {c.argument, "GET", "a", "b"}), "") << c.where << " " << c.file;
        std::string expected = (inProgram ? run.commandLine.programDirectory : "") + c.opened;
        EXPECT_EQ(run.commandLine.parameterFile, expected) << c.where << " " << c.file;
        EXPECT_EQ(run.settings.pacing, 9) << c.where << " " << c.file;
    }
}

TEST_F(CommandLineTest, UpperCaseNameIsTriedBeforeTheProgramDirectory) {
    WriteFile(here / "SITE.PRM", "PACING=7\n");
    // This file matches the argument's own case, yet the upper-case name in the current directory
    // wins: one directory is tried with all the names before the next is looked at.
    WriteFile(program / "site.prm", "PACING=9\n");
    EXPECT_EQ(Parse({"site", "GET", "a", "b"}), "");
    EXPECT_EQ(commandLine.parameterFile, "SITE.PRM");
    EXPECT_EQ(settings.pacing, 7);
}

TEST_F(CommandLineTest, NameWithADirectoryIsNotLookedForInTheProgramDirectory) {
    std::filesystem::create_directory(program / "cfg");
    WriteFile(program / "cfg" / "SITE.PRM", "PACING=9\n");
    WriteFile(here / "TAVRO.PRM", "PACING=8\n");
    EXPECT_EQ(Parse({"cfg/SITE", "GET", "a", "b"}), "Can't find parameter file \"cfg/SITE\".");
    // The default file had already been read when the word was refused, so its pacing is in force
    // although the parse failed.
    EXPECT_EQ(settings.pacing, 8);
}

TEST_F(CommandLineTest, DefaultFileMissing) {
    EXPECT_EQ(Parse({"put", "C:/DATA.TXT", "'USER.DATA'"}), "Default parameter file (TAVRO.PRM) not found.");
}

TEST_F(CommandLineTest, DirectionWordsAndTheirErrors) {
    WriteFile(here / "TAVRO.PRM", "");
    WriteFile(here / "SITE.PRM", "");
    const std::pair<const char*, Direction> words[] = {
        {"Receive", Direction::Download}, {"RECEIVE", Direction::Download}, {"R", Direction::Download},
        {"get", Direction::Download},     {"PUT", Direction::Upload},       {"Put", Direction::Upload},
        {"P", Direction::Upload},         {"SEND", Direction::Upload},
    };
    for (const auto& [word, direction] : words) {
        TestRun run;
        EXPECT_EQ(Parse(run, {"SITE", word, "a", "b"}), "") << word;
        EXPECT_EQ(run.commandLine.job.direction, direction) << word;
    }
    // The message depends on what came before the wrong word. After SITE, which was found, XFER
    // stands where the direction belongs; as the first word, XYZ.PRM is reported as a parameter
    // file that is missing.
    EXPECT_EQ(Parse({"SITE", "XFER", "a", "b"}), "Invalid option \"XFER\", expected GET or PUT.");
    EXPECT_EQ(Parse({"XYZ.PRM", "GET", "A", "B"}), "Can't find parameter file \"XYZ.PRM\".");
}

TEST_F(CommandLineTest, AFileNamedLikeTheDirectionIsTheParameterFile) {
    WriteFile(here / "TAVRO.PRM", "");
    WriteFile(here / "put.PRM", "");
    // Since put.PRM exists, "put" is used up as the parameter file and the next argument is read
    // as the direction.
    EXPECT_EQ(Parse({"put", "C:/DATA.TXT", "'USER.DATA'"}), "Invalid option \"C:/DATA.TXT\", expected GET or PUT.");
}

TEST_F(CommandLineTest, KeywordArgumentsApplyInArgumentOrder) {
    WriteFile(here / "SITE.PRM", "PACING=5\n");
    EXPECT_EQ(Parse({"SITE", "/PACING=100", "GET", "A", "B", "-BLK=300"}), "");
    EXPECT_EQ(settings.pacing, 100);
    EXPECT_EQ(settings.blockSize, 300);
    // The keyword argument after the host file is taken out and does not become part of its text.
    EXPECT_EQ(commandLine.job.mfSpec, " B");
    TestRun second;
    // With the setting before the name, the file is read later and its 5 replaces the 100; in the
    // line above, the setting came after the file and won.
    EXPECT_EQ(Parse(second, {"/PACING=100", "SITE", "GET", "A", "B"}), "");
    EXPECT_EQ(second.settings.pacing, 5);
}

// Absolute paths begin with "/" too: only the KEYWORD=value form with no "/"
// in the keyword is a setting.
TEST_F(CommandLineTest, AbsolutePathsAreFilesNotSettings) {
    std::filesystem::path site = here / "SITE.PRM";
    WriteFile(site, "PACING=9\n");
    // This path begins with "/" and holds a "=", so only the further slashes before the "=" tell
    // it from a setting. In /TRACEFILE=/tmp/t.trc they come after it.
    std::string pcFile = (here / "a=b.txt").string();
    EXPECT_EQ(Parse({site.string(), "PUT", pcFile, "X.DATA", "/TRACEFILE=/tmp/t.trc"}), "");
    EXPECT_EQ(settings.pacing, 9);
    EXPECT_EQ(commandLine.job.pcFile, pcFile);
    EXPECT_EQ(commandLine.job.mfSpec, " X.DATA");
    EXPECT_EQ(settings.traceFile, "/tmp/t.trc");
}

TEST_F(CommandLineTest, KeywordErrorsReportLineZero) {
    // Neither directory holds a parameter file, but the keyword is what gets reported: it is
    // judged before a missing file can end the run.
    EXPECT_EQ(Parse({"/BOGUS=1"}), "Invalid parameter \"BOGUS=1\" on the command line.");
    EXPECT_EQ(Parse({"-ENTER=^"}), "Bad key definition \"^\" on command line.");
}

TEST_F(CommandLineTest, IncompleteSingleTransferGivesTheUsage) {
    WriteFile(here / "SITE.PRM", "");
    // There is no TAVRO.PRM here, yet a line that names no transfer gives the usage and not the
    // message about the missing default file.
    EXPECT_EQ(Parse({}), kUsageText);
    EXPECT_EQ(Parse({"SITE", "GET", "A.TXT"}), kUsageText);
    EXPECT_EQ(Parse({"/PACING=9"}), kUsageText);
}

TEST_F(CommandLineTest, BatchArgument) {
    WriteFile(here / "TAVRO.PRM", "");
    WriteFile(here / "SITE.PRM", "PACING=6\n");
    EXPECT_EQ(Parse({"@JOBS.LST"}), "");
    EXPECT_TRUE(runState.batchMode);
    EXPECT_EQ(commandLine.batchFile, "JOBS.LST");
    EXPECT_EQ(commandLine.parameterFile, "TAVRO.PRM");
    TestRun second;
    // Words after the batch argument are dropped, so "ignored" does not end up as a PC file.
    EXPECT_EQ(Parse(second, {"SITE", "@JOBS.LST", "ignored", "also"}), "");
    EXPECT_EQ(second.settings.pacing, 6);
    EXPECT_EQ(second.commandLine.job.pcFile, "");
}

TEST_F(CommandLineTest, OverlongArgumentsAreRefusedNotCut) {
    WriteFile(here / "SITE.PRM", "");
    EXPECT_EQ(Parse({"SITE", "GET", std::string(4096, 'a'), "B"}), "Value too long for PC-file.");
    // The blank before each word counts: 1 + 40 + 1 + 40 makes 82 characters and is refused, while
    // 1 + 40 + 1 + 37 makes the 79 that are accepted below.
    EXPECT_EQ(Parse({"SITE", "GET", "A", std::string(40, 'b'), std::string(40, 'c')}), "Value too long for MF-file.");
    TestRun second;
    EXPECT_EQ(Parse(second, {"SITE", "GET", "A", std::string(40, 'b'), std::string(37, 'c')}), "");
    EXPECT_EQ(second.commandLine.job.mfSpec.size(), 79u);
    // The argument alone has 4092 characters; a suffix of four brings it to 4096, the length
    // refused for the PC file above.
    EXPECT_EQ(Parse(second, {std::string(4092, 's')}), "Value too long for Param-file.");
    EXPECT_EQ(Parse(second, {"SITE", "@" + std::string(4096, 'j')}), "Value too long for BATCH file.");
}

// After the current directory and the program's, the user's configuration
// directory, then the site's: the first place that holds the file is the one read,
// each place trying the same names.
TEST_F(CommandLineTest, ConfigurationDirectoriesComeAfterTheProgramsInTheirOrder) {
    std::filesystem::path user = MakeTempDir(), site = MakeTempDir();
    struct Case {
        std::vector<std::filesystem::path> holders;   // where site.prm stands
        std::filesystem::path read;
    };
    // Each case takes away the place that won the one before, so the next in order has to be the
    // one read.
    const Case cases[] = {
        {{here, program, user, site}, here},
        {{program, user, site}, program},
        {{user, site}, user},
        {{site}, site},
    };
    for (const Case& c : cases) {
        for (const auto& dir : {here, program, user, site})
            for (const auto& entry : std::filesystem::directory_iterator(dir)) std::filesystem::remove(entry);
        // Only the upper-case name is written while "site" is asked for, so every place must be
        // tried beyond the argument's own case.
        for (const auto& dir : c.holders) WriteFile(dir / "SITE.PRM", "");
        TestRun run;
        run.commandLine.programDirectory = program.string() + "/";
        run.commandLine.configDirectories = {user.string() + "/", site.string() + "/"};
        EXPECT_EQ(Parse(run, {"site", "GET", "a", "b"}), "");
        EXPECT_EQ(run.commandLine.parameterFile, c.read == here ? "SITE.PRM" : c.read.string() + "/SITE.PRM");
    }
    // The default file is searched for in the same places: the last of them is the only one that
    // holds it now.
    WriteFile(site / "TAVRO.PRM", "PACING=4\n");
    commandLine.configDirectories = {user.string() + "/", site.string() + "/"};
    EXPECT_EQ(Parse({"GET", "a", "b"}), "");
    EXPECT_EQ(settings.pacing, 4);
    std::filesystem::remove_all(user);
    std::filesystem::remove_all(site);
}

TEST(ConfigDirectories, XdgConfigHomeThenHomeThenTheSite) {
    struct Case {
        const char* xdg;
        const char* home;
        std::vector<std::string> directories;
    };
    // An empty or relative first value counts as unset and gives way to .config under the home
    // directory. With no home either, the site's directory alone is left.
    const Case cases[] = {
        {"/x/cfg", "/home/u", {"/x/cfg/tavro/", "/etc/tavro/"}},
        {"", "/home/u", {"/home/u/.config/tavro/", "/etc/tavro/"}},
        {nullptr, "/home/u", {"/home/u/.config/tavro/", "/etc/tavro/"}},
        {"relative/cfg", "/home/u", {"/home/u/.config/tavro/", "/etc/tavro/"}},
        {nullptr, "", {"/etc/tavro/"}},
        {nullptr, nullptr, {"/etc/tavro/"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ConfigDirectories(c.xdg, c.home), c.directories) << (c.xdg ? c.xdg : "(unset)");
}

// The message keeps its words; stderr gets where the files were looked for.
TEST_F(CommandLineTest, AParameterFileNotFoundSaysWhereItWasLookedFor) {
    commandLine.configDirectories = {"/u/.config/tavro/", "/etc/tavro/"};
    // The places are listed in the order of the search, with ./ for the current directory.
    std::string places = " in ./ " + commandLine.programDirectory + " /u/.config/tavro/ /etc/tavro/";
    EXPECT_EQ(Parse({"site", "GET", "a", "b"}), "Default parameter file (TAVRO.PRM) not found.");
    // The named file is said not to be one first, then the default's search.
    EXPECT_EQ(runState.systemReasons,
              (std::vector<std::string>{"site is no parameter file: looked for site.PRM, site.prm, SITE.PRM" + places,
                                        "looked for TAVRO.PRM, tavro.prm" + places}));

    // Only the file name changes case, never its directory.
    WriteFile(here / "TAVRO.PRM", "");
    runState.systemReasons.clear();
    EXPECT_EQ(Parse({"cfg/site", "GET", "a", "b"}), "Can't find parameter file \"cfg/site\".");
    // A name with a directory is looked for only where it points, so no places follow. The default
    // file exists by now, which is why there is no second reason.
    EXPECT_EQ(runState.systemReasons,
              std::vector<std::string>{"cfg/site is no parameter file: looked for cfg/site.PRM, cfg/site.prm, cfg/SITE.PRM"});
    std::filesystem::create_directory(here / "cfg");
    WriteFile(here / "cfg" / "SITE.PRM", "PACING=7\n");
    EXPECT_EQ(Parse({"cfg/site", "GET", "a", "b"}), "");
    EXPECT_EQ(settings.pacing, 7);
}

// "--" begins no keyword: an option the program does not know is named as one,
// wherever it stands, instead of being taken for a setting or a file.
TEST_F(CommandLineTest, UnknownDoubleDashOptionsAreRefused) {
    WriteFile(here / "SITE.PRM", "");
    EXPECT_EQ(Parse({"--chek", "SITE"}), "Unknown option \"--chek\"; see tavro --help.");
    // The job before it is complete, and the stray "--" is still refused instead of joining the
    // host file.
    EXPECT_EQ(Parse({"SITE", "GET", "a", "b", "--"}), "Unknown option \"--\"; see tavro --help.");
    EXPECT_EQ(Parse({"--PACING=5", "SITE", "GET", "a", "b"}), "Unknown option \"--PACING=5\"; see tavro --help.");
}

// Every text that set something, in the order it took effect, with where it stood.
TEST_F(CommandLineTest, AppliedSettingsRecordWhereEachTextStood) {
    WriteFile(here / "SITE.PRM", "; comment\nP=9\n\nno equals sign\n  BLK=300\n");
    EXPECT_EQ(Parse({"-TRC=t.trc", "SITE", "GET", "a", "b", "/PACING=100"}), "");
    // An assertion that stops the test, because the loop below indexes four entries.
    ASSERT_EQ(commandLine.applied.size(), 4u);
    const struct {
        const char* keyword;
        const char* text;
        const char* file;
        int line;
        bool before;
    } expected[] = {
        {"TRC=", "-TRC=t.trc", "", 0, true},
        {"PACING=", "P=9", "SITE.PRM", 2, false},
        {"BLK=", "  BLK=300", "SITE.PRM", 5, false},
        {"PACING=", "/PACING=100", "", 0, false},
    };
    for (size_t i = 0; i < std::size(expected); ++i) {
        const AppliedSetting& applied = commandLine.applied[i];
        EXPECT_EQ(applied.entry->keyword, expected[i].keyword) << i;
        EXPECT_EQ(applied.text, expected[i].text) << i;
        EXPECT_EQ(applied.file, expected[i].file) << i;
        EXPECT_EQ(applied.lineNumber, expected[i].line) << i;
        EXPECT_EQ(applied.beforeParameterFile, expected[i].before) << i;
    }
    EXPECT_TRUE(commandLine.parameterFileRead);
}

}  // namespace
