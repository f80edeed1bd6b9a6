// The manual pages render cleanly with the formatter man(1) uses.
#include <gtest/gtest.h>

#include "docs/doc_files.h"

namespace {

const char* const kPages[] = {"doc/tavro.1", "doc/tavro-hostsim.1"};

std::string PagePath(const char* page) { return docs::ShellQuote((docs::SourceDir() / page).string()); }

}  // namespace

// man-db's own check: groff's warnings as man shows them, at a usual width.
TEST(ManPages, ManRendersEveryPageWithoutWarnings) {
    if (!docs::HaveProgram("man")) GTEST_SKIP() << "man is not installed (Debian package man-db)";
    for (const char* page : kPages) {
        docs::CommandResult run =
            docs::RunCommand("MANWIDTH=80 man --warnings -l " + PagePath(page) + " 2>&1 >/dev/null");
        EXPECT_EQ(run.status, 0) << page;
        EXPECT_EQ(run.output, "") << page;
    }
}

// groff with every warning on catches what man's default warning set lets pass.
TEST(ManPages, GroffFindsNothingToWarnAbout) {
    if (!docs::HaveProgram("groff")) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    for (const char* page : kPages) {
        docs::CommandResult run = docs::RunCommand("groff -ww -z -man " + PagePath(page) + " 2>&1");
        EXPECT_EQ(run.status, 0) << page;
        EXPECT_EQ(run.output, "") << page;
    }
}
