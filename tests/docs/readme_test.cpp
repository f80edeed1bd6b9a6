// The README's commands and file names lead somewhere: every `make` target it
// tells a user to run exists, every example it names is there, and every example
// there is introduced.
#include <gtest/gtest.h>

#include <regex>
#include <set>

#include "docs/doc_files.h"

namespace {

std::set<std::string> Matches(const std::string& text, const std::regex& pattern) {
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), pattern), end; it != end; ++it)
        found.insert((*it)[1]);
    return found;
}

}  // namespace

TEST(Readme, EveryMakeCommandIsAMakefileTarget) {
    std::string readme = docs::ReadFile(docs::SourceDir() / "README.md");
    std::string makefile = docs::ReadFile(docs::SourceDir() / "Makefile");
    std::set<std::string> commands = Matches(readme, std::regex("\\bmake ([a-z]+)"));
    for (const char* needed : {"demo", "test", "bench", "soak", "fuzz", "install", "uninstall"})
        EXPECT_TRUE(commands.count(needed)) << "the README does not show make " << needed;
    for (const std::string& target : commands)
        EXPECT_TRUE(std::regex_search(makefile, std::regex("(^|\n)" + target + ":")))
            << "make " << target << " is in the README but not in the Makefile";
}

TEST(Readme, NamesEveryExampleAndOnlyExamplesThatExist) {
    std::string readme = docs::ReadFile(docs::SourceDir() / "README.md");
    std::set<std::string> present;
    for (const char* extension : {".prm", ".lst"})
        for (const auto& file : docs::FilesWithExtension(docs::SourceDir() / "examples", extension))
            present.insert(file.filename().string());
    for (const std::string& name : present)
        EXPECT_NE(readme.find("`" + name + "`"), std::string::npos) << name << " is not introduced";
    for (const std::string& name : Matches(readme, std::regex("examples/([A-Za-z0-9_.-]+\\.(prm|lst))")))
        EXPECT_TRUE(present.count(name)) << "examples/" << name << " does not exist";
}
