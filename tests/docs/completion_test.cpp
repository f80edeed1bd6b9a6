// The bash completion: its keyword list is the program's keyword table, and it
// completes each argument as the program reads it, run by bash itself.
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>

#include "app/keywords.h"
#include "docs/doc_files.h"

using namespace tavro;

namespace {

const std::filesystem::path kScript = "data/bash-completion/tavro";

// The words between the quotes of _tavro_keywords="...".
std::vector<std::string> ScriptKeywords() {
    std::string script = docs::ReadFile(docs::SourceDir() / kScript);
    std::smatch list;
    if (!std::regex_search(script, list, std::regex("_tavro_keywords=\"([^\"]*)\""))) return {};
    std::string names = list[1];
    static const std::regex word("[^ \n]+");
    std::vector<std::string> keywords;
    for (std::sregex_iterator it(names.begin(), names.end(), word), end; it != end; ++it)
        keywords.push_back(it->str());
    return keywords;
}

// What bash offers when the line up to the cursor is `line`, in `dir`, sorted.
std::vector<std::string> Completions(const std::filesystem::path& dir, const std::string& line) {
    std::string program = "source " + docs::ShellQuote((docs::SourceDir() / kScript).string()) +
                          " && cd " + docs::ShellQuote(dir.string()) +
                          " && COMP_LINE=\"$1\" && COMP_POINT=${#COMP_LINE} && _tavro"
                          " && printf '%s\\n' \"${COMPREPLY[@]}\"";
    docs::CommandResult run =
        docs::RunCommand("bash -c " + docs::ShellQuote(program) + " completion " + docs::ShellQuote(line));
    EXPECT_EQ(run.status, 0) << line;
    std::vector<std::string> words;
    for (const std::string& word : docs::SplitLines(run.output))
        if (!word.empty()) words.push_back(word);
    std::sort(words.begin(), words.end());
    return words;
}

}  // namespace

TEST(Completion, KeywordListIsTheKeywordTable) {
    std::vector<std::string> table;
    for (const KeywordEntry& entry : keywordTable) table.emplace_back(entry.keyword);
    EXPECT_EQ(ScriptKeywords(), table);
}

TEST(Completion, EachArgumentIsCompletedAsTheProgramReadsIt) {
    docs::TempDir work;
    for (const char* file : {"site.prm", "SITE2.PRM", "notes.txt", "jobs.lst"}) docs::RunCommand("touch " + docs::ShellQuote((work.path / file).string()));
    std::filesystem::create_directory(work.path / "sub");
    using Words = std::vector<std::string>;
    const struct {
        const char* line;
        Words offered;
    } cases[] = {
        {"tavro ", {"GET", "PUT", "SITE2.PRM", "site.prm", "sub"}},
        {"tavro s", {"site.prm", "sub"}},
        {"tavro site.prm ", {"GET", "PUT"}},
        {"tavro site.prm p", {"put"}},
        {"tavro /PACING=9 -TRC=t.trc site.prm ", {"GET", "PUT"}},
        // The "@" stays in the word and is not quoted; readline completes after the "="
        // of bash's COMP_WORDBREAKS, so those replies leave out what stands before it.
        {"tavro site.prm @j", {"@jobs.lst "}},
        {"tavro site.prm @su", {"@sub/"}},
        {"tavro /DEVICE=no", {"notes.txt"}},
        {"tavro -dev=su", {"sub"}},
        {"tavro /RERUN=j", {"jobs.lst"}},
        {"tavro /PACING=no", {}},
        {"tavro site.prm PUT no", {"notes.txt"}},
        {"tavro site.prm PUT notes.txt ", {}},
        {"tavro /PAC", {"/PACING="}},
        {"tavro site.prm GET a b -trac", {"-tracefile=", "-tracelimit="}},
        {"tavro --c", {"--check"}},
        {"tavro site.prm PUT /su", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(Completions(work.path, c.line), c.offered) << c.line;
    Words absolute = Completions(work.path, "tavro site.prm PUT " + (work.path / "no").string());
    EXPECT_EQ(absolute, Words{(work.path / "notes.txt").string()});
    Words device = Completions(work.path, "tavro /DEVICE=" + (work.path / "no").string());
    EXPECT_EQ(device, Words{(work.path / "notes.txt").string()});
}
