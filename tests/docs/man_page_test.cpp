// The manual pages render cleanly with the formatter man(1) uses.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "docs/doc_files.h"

namespace {

// Runs the formatters and the built programs as shell commands and judges them by exit status and
// captured output. Two tests pass each page of kPages through man and groff, where silence means
// success. The other two reduce a page and its program's --help to sets of option names and
// compare these, so order and repeated mentions don't matter.
const char* const kPages[] = {"doc/tavro.1", "doc/tavro-hostsim.1"};

std::string PagePath(const char* page) { return docs::ShellQuote((docs::SourceDir() / page).string()); }

}  // namespace

// man-db's own check: groff's warnings as man shows them, at a usual width.
TEST(ManPages, ManRendersEveryPageWithoutWarnings) {
    if (!docs::HaveProgram("man")) GTEST_SKIP() << "man is not installed (Debian package man-db)";
    for (const char* page : kPages) {
        // The order of the redirections matters: stderr first takes over the captured stdout, then
        // stdout goes to /dev/null, so the output holds the warnings without the rendered page.
        // The fixed width keeps line breaking independent of the terminal.
        docs::CommandResult run =
            docs::RunCommand("LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l " + PagePath(page) + " 2>&1 >/dev/null");
        EXPECT_EQ(run.status, 0) << page;
        EXPECT_EQ(run.output, "") << page;
    }
}

// groff with every warning on catches what man's default warning set lets pass.
TEST(ManPages, GroffFindsNothingToWarnAbout) {
    if (!docs::HaveProgram("groff")) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    for (const char* page : kPages) {
        // -z drops the formatted page, so whatever is left in the output is a diagnostic.
        docs::CommandResult run = docs::RunCommand("LC_ALL=C.UTF-8 groff -ww -z -man " + PagePath(page) + " 2>&1");
        EXPECT_EQ(run.status, 0) << page;
        EXPECT_EQ(run.output, "") << page;
    }
}

// tavro-hostsim(1) and the simulator's --help name the same options.
TEST(ManPages, HostsimPageDescribesEveryOptionOfItsHelp) {
    docs::CommandResult help =
        docs::RunCommand(docs::ShellQuote(docs::HostsimBinary().string()) + " --help 2>&1");
    ASSERT_EQ(help.status, 0) << help.output;

    std::string page = docs::ReadFile(docs::SourceDir() / "doc/tavro-hostsim.1");
    // Roff source writes an option's hyphens as \-, so \-\-seed must become --seed before the
    // pattern below can find it.
    page = std::regex_replace(page, std::regex(R"(\\-)"), "-");
    auto options = [](const std::string& text) {
        static const std::regex option("--[a-z][a-z-]*[a-z]");
        std::set<std::string> found;
        for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it)
            found.insert(it->str());
        return found;
    };
    std::set<std::string> helped = options(help.output);
    helped.insert("--help");   // the option that printed it
    EXPECT_EQ(options(page), helped);
    docs::CommandResult version = docs::RunCommand(docs::ShellQuote(docs::HostsimBinary().string()) + " --version 2>&1");
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_EQ(version.output.rfind("tavro-hostsim ", 0), 0u) << version.output;
}

// tavro(1)'s OPTIONS and tavro --help name the same options.
TEST(ManPages, TavroPageDescribesEveryOptionOfItsHelp) {
    docs::CommandResult help = docs::RunCommand(docs::ShellQuote(docs::TavroBinary().string()) + " --help 2>&1");
    ASSERT_EQ(help.status, 0) << help.output;
    std::string page = docs::ReadFile(docs::SourceDir() / "doc/tavro.1");
    size_t start = page.find(".SH OPTIONS");
    ASSERT_NE(start, std::string::npos);
    // The section runs to the next .SH line; if OPTIONS is the last, find gives npos and the
    // oversized length makes substr stop at the end of the page.
    std::string section = std::regex_replace(page.substr(start, page.find("\n.SH ", start + 1) - start),
                                             std::regex(R"(\\-)"), "-");
    auto options = [](const std::string& text) {
        static const std::regex option("--[a-z]+");
        std::set<std::string> found;
        for (std::sregex_iterator it(text.begin(), text.end(), option), end; it != end; ++it) found.insert(it->str());
        return found;
    };
    EXPECT_EQ(options(section), options(help.output));
}
