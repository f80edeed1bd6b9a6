// tavro(1)'s DIAGNOSTICS and the messages in the code name the same messages, so a
// message added to the program without its explanation fails here.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "docs/doc_files.h"

namespace {

struct Literal {
    std::string text;
    bool fatalArgument;   // the first argument of a call that ends the run
};

// Texts of the status display that look like messages but end nothing.
const std::set<std::string> kDisplayTexts = {
    "Wait...",
    "The host canceled the transfer: check your options.",
    "Not all of the transfers were successful.",
    "Check your journal file for host messages.",
    "File transfer%s complete.",
    "No error: a run would go on to open the line.",   // the last line of --check
};

bool EndsTheRun(const std::string& before) {
    // The message may follow other arguments: FailPcFile(transfer, "...").
    static const std::regex call(
        R"re((FatalError|FailPcFile|FailPcFileAt|FailCheckedPcFile)\(([^()"]*,\s*)?(FormatMessage\()?\s*$)re");
    return std::regex_search(before, call);
}

// Every string literal of a C++ source, comments and character literals skipped.
void CollectLiterals(const std::string& source, std::vector<Literal>& literals) {
    size_t i = 0;
    while (i < source.size()) {
        if (source.compare(i, 2, "//") == 0) {
            i = source.find('\n', i);
        } else if (source.compare(i, 2, "/*") == 0) {
            i = source.find("*/", i) + 2;
        } else if (source[i] == '\'') {
            i = source.find('\'', i + (source[i + 1] == '\\' ? 3 : 2)) + 1;
        } else if (source[i] == '"') {
            std::string text;
            size_t start = i++;
            while (source[i] != '"') {
                if (source[i] == '\\') ++i;
                text += source[i++];
            }
            ++i;
            size_t lineStart = source.rfind('\n', start);
            literals.push_back({text, EndsTheRun(source.substr(lineStart + 1, start - lineStart - 1))});
        } else {
            ++i;
        }
        if (i == std::string::npos) break;
    }
}

std::string Trim(const std::string& text) {
    size_t first = text.find_first_not_of(' ');
    size_t last = text.find_last_not_of(' ');
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

bool LooksLikeMessage(const Literal& literal) {
    static const std::regex sentence(R"(^ ?[A-Z][^\n]* [^\n]*[.!] ?$)");
    return literal.fatalArgument || std::regex_match(literal.text, sentence);
}

// The messages the program's sources can end a run with.
std::set<std::string> CodeMessages(std::vector<std::string>& allLiterals) {
    std::vector<Literal> literals;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(docs::SourceDir() / "src")) {
        std::string extension = entry.path().extension().string();
        if (extension == ".cpp" || extension == ".h") CollectLiterals(docs::ReadFile(entry.path()), literals);
    }
    std::set<std::string> messages;
    for (const Literal& literal : literals) {
        allLiterals.push_back(literal.text);
        if (LooksLikeMessage(literal) && !kDisplayTexts.count(literal.text)) messages.insert(Trim(literal.text));
    }
    return messages;
}

std::string Unroff(std::string text) {
    const std::pair<const char*, const char*> kEscapes[] = {
        {R"(\fI)", "\x01"}, {R"(\fP)", "\x02"}, {R"(\fR)", ""}, {R"(\fB)", ""}, {R"(\-)", "-"},
        {R"(\(dq)", "\""}, {R"(\&)", ""}, {R"(\e)", "\\"}, {R"(\ )", " "},
    };
    for (const auto& [from, to] : kEscapes)
        for (size_t at; (at = text.find(from)) != std::string::npos;) text.replace(at, std::string(from).size(), to);
    return text;
}

// The entries of DIAGNOSTICS: the bold line after each .TP, split where it names
// more than one message ("a / b"); an italic word stands for a variable part.
// A quoted argument of .B keeps its blanks as the program prints them; the quotes go.
std::string Unquoted(std::string text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
    return text;
}

std::vector<std::string> PageMessages() {
    std::string page = docs::ReadFile(docs::SourceDir() / "doc/tavro.1");
    size_t start = page.find(".SH DIAGNOSTICS");
    size_t end = page.find("\n.SH ", start + 1);
    std::vector<std::string> lines = docs::SplitLines(page.substr(start, end - start));
    std::vector<std::string> messages;
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
        if (lines[i] != ".TP" || lines[i + 1].rfind(".B ", 0) != 0) continue;
        std::string entry = lines[i + 1].substr(3);
        for (size_t at; (at = entry.find(R"( \fR/\fP )")) != std::string::npos;) {
            messages.push_back(Unroff(Unquoted(entry.substr(0, at))));
            entry = entry.substr(at + 9);
        }
        messages.push_back(Unroff(Unquoted(entry)));
    }
    return messages;
}

std::regex PatternOf(const std::string& pageMessage) {
    std::string pattern;
    bool variable = false;
    for (char ch : pageMessage) {
        if (ch == '\x01') {
            variable = true;
            pattern += ".+";
        } else if (ch == '\x02') {
            variable = false;
        } else if (!variable) {
            if (std::string("\\^$.|?*+()[]{}").find(ch) != std::string::npos) pattern += '\\';
            pattern += ch;
        }
    }
    return std::regex(pattern);
}

bool Described(const std::string& codeMessage, const std::vector<std::string>& pageMessages) {
    std::string filled = std::regex_replace(codeMessage, std::regex("%l?[sdu]"), "X");
    for (const std::string& page : pageMessages)
        if (std::regex_match(filled, PatternOf(Trim(page)))) return true;
    return false;
}

}  // namespace

TEST(Diagnostics, ThePageExplainsEveryMessageOfTheCode) {
    std::vector<std::string> literals;
    std::set<std::string> code = CodeMessages(literals);
    std::vector<std::string> page = PageMessages();
    ASSERT_GT(code.size(), 20u);
    for (const std::string& message : code) EXPECT_TRUE(Described(message, page)) << "not in DIAGNOSTICS: " << message;
}

TEST(Diagnostics, EveryMessageOfThePageIsInTheCode) {
    std::vector<std::string> literals;
    CodeMessages(literals);
    for (const std::string& message : PageMessages()) {
        if (message == "HOST ERROR") continue;   // the box title, not a message text
        bool found = false;
        for (const std::string& literal : literals) {
            std::string filled = std::regex_replace(Trim(literal), std::regex("%l?[sdu]"), "X");
            if (std::regex_match(filled, PatternOf(Trim(message)))) found = true;
        }
        EXPECT_TRUE(found) << "DIAGNOSTICS names a message the code does not have: " << message;
    }
}

// A message with blanks that a plain .B line would lose (two after a full stop, one
// in front) stands in the page as the program prints it.
TEST(Diagnostics, ThePageKeepsTheBlanksOfEachMessage) {
    std::vector<std::string> literals;
    std::set<std::string> code = CodeMessages(literals);
    std::vector<std::string> page = PageMessages();
    int spaced = 0;
    for (const std::string& literal : literals) {
        bool blanks = literal.find(".  ") != std::string::npos || (literal.size() > 1 && literal[0] == ' ');
        if (!blanks || !code.count(Trim(literal))) continue;
        ++spaced;
        EXPECT_NE(std::find(page.begin(), page.end(), literal), page.end()) << "\"" << literal << "\"";
    }
    EXPECT_GE(spaced, 3);
}

namespace {

// The text of every call that writes a line on stderr: the reasons and advice kept
// for after the display, the link's reasons, and the lines printed straight there.
std::vector<std::string> StderrCalls(const std::string& source) {
    static const char* const kCalls[] = {"NoteSystemReason(", "NoteAdvice(", "NoteLinkReason(", "fprintf(stderr,",
                                         "fputs("};
    std::vector<std::string> calls;
    for (const char* call : kCalls)
        for (size_t at = source.find(call); at != std::string::npos; at = source.find(call, at + 1)) {
            size_t open = source.find('(', at);
            int depth = 0;
            size_t end = open;
            for (; end < source.size(); ++end) {
                if (source[end] == '"') end = source.find('"', end + 1);   // no parentheses counted in a literal
                if (source[end] == '(') ++depth;
                if (source[end] == ')' && --depth == 0) break;
            }
            std::string text = source.substr(open, end - open);
            if (std::string(call) != "fputs(" || text.find("stderr") != std::string::npos) calls.push_back(text);
        }
    return calls;
}

// The words of a stderr line that the page must say: each piece of its literals
// between the placeholders, when it has at least two words.
std::vector<std::string> StderrPieces() {
    std::vector<std::string> pieces;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(docs::SourceDir() / "src")) {
        if (entry.path().extension() != ".cpp") continue;
        for (const std::string& call : StderrCalls(docs::ReadFile(entry.path()))) {
            static const std::regex literal(R"re("((?:[^"\\]|\\.)*)")re");
            for (std::sregex_iterator it(call.begin(), call.end(), literal), done; it != done; ++it) {
                std::string text = std::regex_replace((*it)[1].str(), std::regex(R"(%[0-9]*(l|ll|z)?[sducX]|\\n)"), "\x01");
                text = std::regex_replace(text, std::regex(R"(\\(.))"), "$1");
                size_t start = 0;
                for (size_t cut; start <= text.size(); start = cut + 1) {
                    cut = text.find('\x01', start);
                    if (cut == std::string::npos) cut = text.size();
                    std::string piece = text.substr(start, cut - start);
                    piece = Trim(piece.substr(std::min(piece.size(), piece.find_first_not_of(": "))));
                    if (piece.rfind("tavro: ", 0) == 0) piece = piece.substr(7);
                    if (piece.find(' ') != std::string::npos) pieces.push_back(piece);
                }
            }
        }
    }
    return pieces;
}

std::string Collapsed(const std::string& text) { return std::regex_replace(text, std::regex(R"(\s+)"), " "); }

}  // namespace

// Every line the program can print on stderr, not only the messages that end a
// run, is in DIAGNOSTICS: the page is rendered, and each line's fixed words are
// looked for in it.
TEST(Diagnostics, ThePageNamesEveryStderrLine) {
    if (!docs::HaveProgram("groff")) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
    docs::CommandResult page = docs::RunCommand("groff -man -Tascii -rLL=3000n -rHY=0 -P-c -P-b -P-u " +
                                                docs::ShellQuote((docs::SourceDir() / "doc/tavro.1").string()) +
                                                " 2>/dev/null");
    size_t start = page.output.find("\nDIAGNOSTICS");
    size_t end = page.output.find("\nDISPLAY", start);
    ASSERT_NE(start, std::string::npos);
    std::string diagnostics = Collapsed(page.output.substr(start, end - start));
    std::vector<std::string> pieces = StderrPieces();
    ASSERT_GT(pieces.size(), 20u);
    for (const std::string& piece : pieces)
        EXPECT_NE(diagnostics.find(Collapsed(piece)), std::string::npos) << "stderr line not in DIAGNOSTICS: " << piece;
}
