// The manual page and --help list the same keywords as the program's keyword
// table: every entry once, in table order, aliases grouped as the table groups
// them.  A keyword added, renamed or regrouped in one place fails here.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <regex>
#include <string>
#include <vector>

#include "app/keywords.h"
#include "docs/doc_files.h"

using namespace tavro;

namespace {

constexpr const char* kUsage = "Usage: TAVRO <Param-file> PUT|GET <PC-file> <MF-file> <MF-options>";

std::vector<std::string> TableKeywords() {
    std::vector<std::string> keywords;
    for (const KeywordEntry& entry : keywordTable) keywords.emplace_back(entry.keyword);
    return keywords;
}

bool AreAliases(const KeywordEntry& a, const KeywordEntry& b) {
    return a.setting == b.setting;
}

// The keywords of each item tag (the line after .TP) of the PARAMETER KEYWORDS section.
std::vector<std::vector<std::string>> ManPageKeywordTags() {
    static const std::regex keyword("[A-Z][A-Z0-9]*=");
    std::vector<std::vector<std::string>> tags;
    bool inSection = false;
    bool tagLine = false;
    for (const std::string& line : docs::SplitLines(docs::ReadFile(docs::SourceDir() / "doc/tavro.1"))) {
        if (line.rfind(".SH ", 0) == 0) inSection = line == ".SH PARAMETER KEYWORDS";
        if (!inSection) continue;
        if (tagLine) {
            std::vector<std::string> tag;
            for (std::sregex_iterator it(line.begin(), line.end(), keyword), end; it != end; ++it)
                tag.push_back(it->str());
            tags.push_back(tag);
        }
        tagLine = line == ".TP";
    }
    return tags;
}

struct HelpOutput {
    docs::CommandResult run;
    std::vector<std::vector<std::string>> groups;   // the keywords that begin each summary line
};

HelpOutput RunHelp() {
    HelpOutput help;
    help.run = docs::RunCommand(docs::ShellQuote(docs::TavroBinary().string()) +
                                " --help </dev/null 2>/dev/null");
    static const std::regex summaryLine("^([A-Z][A-Z0-9]*=(, [A-Z][A-Z0-9]*=)*)  .*");
    static const std::regex keyword("[A-Z][A-Z0-9]*=");
    for (const std::string& line : docs::SplitLines(help.run.output)) {
        std::smatch match;
        if (!std::regex_match(line, match, summaryLine)) continue;
        std::string names = match[1];
        std::vector<std::string> group;
        for (std::sregex_iterator it(names.begin(), names.end(), keyword), end; it != end; ++it)
            group.push_back(it->str());
        help.groups.push_back(group);
    }
    return help;
}

}  // namespace

TEST(KeywordLists, ManPageTagsEveryTableEntryOnceInTableOrder) {
    std::vector<std::string> listed;
    for (const auto& tag : ManPageKeywordTags()) listed.insert(listed.end(), tag.begin(), tag.end());
    EXPECT_EQ(listed, TableKeywords());
}

TEST(KeywordLists, ManPageGroupsExactlyTheAliasesOfTheTable) {
    std::map<std::string, size_t> tagOf;
    std::vector<std::vector<std::string>> tags = ManPageKeywordTags();
    for (size_t i = 0; i < tags.size(); ++i)
        for (const std::string& keyword : tags[i]) tagOf[keyword] = i;
    for (const KeywordEntry& a : keywordTable)
        for (const KeywordEntry& b : keywordTable) {
            std::string nameA(a.keyword), nameB(b.keyword);
            if (!tagOf.count(nameA) || !tagOf.count(nameB) || nameA >= nameB) continue;
            EXPECT_EQ(AreAliases(a, b), tagOf[nameA] == tagOf[nameB])
                << nameA << " and " << nameB
                << (AreAliases(a, b) ? " are aliases but stand in different man-page items"
                                     : " are not aliases but share a man-page item");
        }
}

// One line a setting: its aliases together on it, in table order, each table
// entry on exactly one line, and every line of the help within 80 columns.
TEST(KeywordLists, HelpPrintsUsageAndOneLinePerSettingWithItsAliases) {
    HelpOutput help = RunHelp();
    EXPECT_EQ(help.run.status, 0);
    EXPECT_NE(help.run.output.find(kUsage), std::string::npos) << help.run.output;
    for (const std::string& line : docs::SplitLines(help.run.output)) EXPECT_LE(line.size(), 80u) << line;
    std::multiset<std::string> listed;
    for (const auto& group : help.groups) {
        std::vector<std::string> aliases;
        for (const KeywordEntry& entry : keywordTable)
            if (AreAliases(entry, *SelectKeyword(group.front().substr(0, group.front().size() - 1))))
                aliases.emplace_back(entry.keyword);
        EXPECT_EQ(group, aliases);
        listed.insert(group.begin(), group.end());
    }
    std::vector<std::string> table = TableKeywords();
    EXPECT_EQ(listed, std::multiset<std::string>(table.begin(), table.end())) << help.run.output;
}

// The synopsis quotes the program's own usage line, so a reader of either
// sees the same roles of the arguments.
TEST(KeywordLists, ManPageQuotesTheUsageTextOfTheProgram) {
    EXPECT_NE(docs::ReadFile(docs::SourceDir() / "doc/tavro.1").find(kUsage), std::string::npos);
}
