/*
 * Builds command lines in memory, runs them through ParseOptions and checks either the options
 * each line ends up with or the exact usage error. Accepted settings are read through
 * OptionsForLine, which combines the common values with what was given for one line. No simulator
 * is started, so everything here depends only on the words passed in and on the Options they fill.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim_options.h"

namespace hostsim {
namespace {

// Takes the words by value because ParseOptions wants writable argv strings: the pointers lead
// into this copy, which must not grow once they are collected. The program name goes in first, as
// in a real argv.
bool Parse(std::vector<std::string> words, Options& options, std::string& error) {
    words.insert(words.begin(), "tavro-hostsim");
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    return ParseOptions(static_cast<int>(argv.size()), argv.data(), options, error);
}

// --line K applies the option after it to line K alone; the others keep the common value.
TEST(SimOptions, AnOptionGivenForOneLineChangesThatLineOnly) {
    Options options;
    std::string error;
    ASSERT_TRUE(Parse({"--lines", "3", "--stop-after", "9", "--line", "2", "--stop-after", "5", "--line", "3",
                       "--no-device", "--line", "3", "--reject-up", "--seed", "40", "--line", "1", "--seed", "7"},
                      options, error))
        << error;
    const Options one = OptionsForLine(options, 1), two = OptionsForLine(options, 2), three = OptionsForLine(options, 3);
    EXPECT_EQ(one.host.stopAfter, 9);
    EXPECT_EQ(two.host.stopAfter, 5);
    EXPECT_EQ(three.host.stopAfter, 9);
    EXPECT_FALSE(one.noDevice || two.noDevice || one.host.rejectUp || two.host.rejectUp);
    EXPECT_TRUE(three.noDevice && three.host.rejectUp);
    EXPECT_EQ(one.seed, 7u) << "a seed given for the line";
    EXPECT_EQ(two.seed, 41u) << "one more than --seed for each line after the first";
    EXPECT_EQ(three.seed, 42u);
}

TEST(SimOptions, OneLineKeepsItsOptionsAndPortsFollowTheLines) {
    Options options;
    std::string error;
    ASSERT_TRUE(Parse({"--link", "tcp", "--port", "5000", "--seed", "3", "--bells", "0.5"}, options, error)) << error;
    const Options one = OptionsForLine(options, 1);
    EXPECT_EQ(one.port, 5000);
    EXPECT_EQ(one.seed, 3u);
    EXPECT_EQ(one.bells, 0.5);
    options.lines = 3;
    EXPECT_EQ(OptionsForLine(options, 3).port, 5002);
}

TEST(SimOptions, BadLineSettingsAreUsageErrors) {
    struct Case {
        std::vector<std::string> words;
        const char* message;
    };
    const Case cases[] = {
        {{"--lines", "2", "--line", "3", "--bells", "0.1"}, "--line 3 names a line past --lines 2"},
        {{"--line", "2", "--bells", "0.1", "--lines", "2"}, nullptr},  // the order does not matter
        {{"--lines", "2", "--line", "0", "--bells", "0.1"}, "--line needs a line number (1..32) and an option"},
        {{"--lines", "2", "--line", "2"}, "--line needs a line number (1..32) and an option"},
        {{"--lines", "2", "--line", "2", "--term", "ansi"}, "--term cannot be given for one line"},
        {{"--lines", "2", "--line", "2", "--lines", "4"}, "--lines cannot be given for one line"},
        {{"--lines", "2", "--line", "2", "--bells", "2"}, "bad value for --bells: 2"},
        {{"--lines", "2", "--line", "2", "--stop-after"}, "--stop-after needs a value"},
        {{"--lines", "2", "--line", "2", "--ftterm-query"}, "--ftterm-query needs --term ftterm"},
        {{"--lines", "33"}, "bad value for --lines: 33"},
        {{"--link", "tcp", "--port", "65535", "--lines", "2"}, "--port and --lines reach past port 65535"},
    };
    for (const Case& c : cases) {
        Options options;
        std::string error;
        const bool parsed = Parse(c.words, options, error);
        EXPECT_EQ(parsed, c.message == nullptr) << error;
        // Comparing a std::string with a null pointer is undefined, so accepted cases stop before
        // this.
        if (c.message) {
            EXPECT_EQ(error, c.message);
        }
    }
}

}  // namespace
}  // namespace hostsim
