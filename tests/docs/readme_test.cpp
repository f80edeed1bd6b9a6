// The READMEs lead somewhere: every `make` target the README tells a user to run
// exists, every example it names is there, every example there is introduced,
// and the code map has one line per source file.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "docs/doc_files.h"

namespace {

// Compares names pulled out of the READMEs by regular expressions with what is on disk. Matches
// returns the first capture group of each hit as a set, so a pattern given to it needs a group
// around the name, and repeated mentions count once. For the code map, CodeMapEntries turns
// src/README.md into folders and names, which the last test checks against the source tree in both
// directions.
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
    // Prose counts too: a lower-case word after "make " is taken for a target, so "make sure"
    // would need a rule named sure.
    std::set<std::string> commands = Matches(readme, std::regex("\\bmake ([a-z]+)"));
    // This fixed list keeps the test from passing when the pattern finds nothing.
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
    // The name may hold dots, so for "examples/demo.prm." at the end of a sentence the match backs
    // up to demo.prm.
    for (const std::string& name : Matches(readme, std::regex("examples/([A-Za-z0-9_.-]+\\.(prm|lst))")))
        EXPECT_TRUE(present.count(name)) << "examples/" << name << " does not exist";
}

namespace {

// The code map's entries: folder → names (a file, or a stem standing for its .h and .cpp).
std::map<std::string, std::set<std::string>> CodeMapEntries() {
    std::map<std::string, std::set<std::string>> entries;
    std::string folder;
    // Exactly four spaces, a name and a space make an entry; a continuation line indented deeper
    // fails, since a name can't begin with a space.
    static const std::regex entry("^    ([A-Za-z0-9_./]+) .*");
    for (const std::string& line : docs::SplitLines(docs::ReadFile(docs::SourceDir() / "src/README.md"))) {
        std::smatch match;
        if (!std::regex_match(line, match, entry)) continue;
        std::string name = match[1];
        if (name.back() == '/') {
            folder = name.substr(0, name.size() - 1);
        } else {
            // Before the first folder line the key is empty, which stands for src itself, as in
            // the test below.
            entries[folder].insert(name);
        }
    }
    return entries;
}

}  // namespace

TEST(Readme, CodeMapHasALineForEverySourceFileAndNoOthers) {
    std::map<std::string, std::set<std::string>> map = CodeMapEntries();
    const std::filesystem::path src = docs::SourceDir() / "src";
    for (const auto& entry : std::filesystem::recursive_directory_iterator(src)) {
        const std::filesystem::path& path = entry.path();
        if (!entry.is_regular_file() || (path.extension() != ".h" && path.extension() != ".cpp")) continue;
        std::string folder = path.parent_path() == src ? "" : path.parent_path().filename().string();
        // operator[] adds an empty set for a folder the map lacks, so its files are reported as
        // missing below.
        const std::set<std::string>& names = map[folder];
        // For keywords.h either keywords.h or keywords will do, so one stem line covers header and
        // source.
        EXPECT_TRUE(names.count(path.filename().string()) || names.count(path.stem().string()))
            << "src/README.md has no line for " << std::filesystem::relative(path, src).string();
    }
    for (const auto& [folder, names] : map)
        for (const std::string& name : names) {
            std::filesystem::path base = src / folder / name;
            bool exists = std::filesystem::exists(base) || std::filesystem::exists(base.string() + ".h") ||
                          std::filesystem::exists(base.string() + ".cpp");
            EXPECT_TRUE(exists) << "src/README.md names " << folder << "/" << name << ", which does not exist";
        }
}
