/*
 * Checks the notation in which keys are written in settings, in both directions: text to bytes
 * with ParseKeySequence, and bytes to text with KeySequenceText. Plain characters stand for
 * themselves, a caret gives a control character, angle brackets hold hexadecimal numbers and
 * parentheses decimal ones. Broken notation and keys that are too long end in a fatal error, whose
 * message the tests compare word for word.
 */
#include <gtest/gtest.h>

#include "app/key_sequence.h"
#include "app_test_support.h"

using namespace tavro;

namespace {

// The length comes from count, not from a closing null, because a key may contain the byte 0.
std::string Bytes(const KeySequence& key) {
    return std::string(reinterpret_cast<const char*>(key.bytes.data()), key.count);
}

struct GoodCase {
    const char* text;
    std::string bytes;
};

// Numbers in a group are separated by blanks and keep their low byte: (300) is 0x12C and gives
// 0x2C, and <1B5B> is one number that gives 0x5B. A closing sign outside a group is an ordinary
// character.
const GoodCase kGoodCases[] = {
    {"^M", "\r"},
    {"^m", "\r"},
    {"^@", std::string(1, '\0')},
    {"^[", "\x1b"},
    {"^\\", "\x1c"},
    {"^]", "\x1d"},
    {"^_", "\x1f"},
    {"^^", "^"},
    {"<1B 5B 43>", "\x1b[C"},
    {"<1b 5b 43>", "\x1b[C"},
    {"(27 91 67)", "\x1b[C"},
    {"^[[C", "\x1b[C"},
    {"^[r", "\x1br"},
    {"(13)", "\r"},
    {"( 13 )", "\r"},
    {"(300)", "\x2c"},
    {"<1FF>", "\xff"},
    {"<1B5B>", "\x5b"},
    {"<>", ""},
    {"", ""},
    {"A<<B", "A<B"},
    {"((x", "(x"},
    {"A>B)", "A>B)"},
    {"^M ", "\r "},
};

TEST(KeySequence, NotationGivesItsBytes) {
    for (const GoodCase& c : kGoodCases) {
        EXPECT_EQ(Bytes(ParseKeySequence(c.text, 1, "ENTER=")), c.bytes) << c.text;
    }
}

struct BadCase {
    const char* text;
    int line;
    const char* message;
};

// The message quotes from the offending character to the end of the text, so (1A) is reported as
// A).
const BadCase kBadCases[] = {
    {"^`", 3, "Bad key definition \"`\" on line 3 of parm file."},
    {"x^{y", 3, "Bad key definition \"{y\" on line 3 of parm file."},
    // A definition that ends inside a caret or a group is quoted from where it began.
    {"^", 0, "Bad key definition \"^\" on command line."},
    {"<1B,5B>", 7, "Bad key definition \",5B>\" on line 7 of parm file."},
    {"<1B 5B 43", 2, "Bad key definition \"<1B 5B 43\" on line 2 of parm file."},
    {"^M<1B 5B", 2, "Bad key definition \"<1B 5B\" on line 2 of parm file."},
    {"(27", 0, "Bad key definition \"(27\" on command line."},
    {"(1A)", 0, "Bad key definition \"A)\" on command line."},
    {"(1\t2)", 4, "Bad key definition \"\t2)\" on line 4 of parm file."},
};

TEST(KeySequence, BrokenNotationEndsTheRun) {
    for (const BadCase& c : kBadCases) {
        EXPECT_EQ(FatalMessageOf([&] { ParseKeySequence(c.text, c.line, "ENTER="); }), c.message) << c.text;
    }
}

TEST(KeySequence, EightyBytesFitAndMoreAreRefused) {
    EXPECT_EQ(ParseKeySequence(std::string(80, 'x'), 0, "CANCEL=").count, 80);
    EXPECT_EQ(FatalMessageOf([] { ParseKeySequence(std::string(81, 'x'), 0, "CANCEL="); }),
              "Value too long for CANCEL=.");
    // The limit counts bytes, not characters of notation: 79 plus the two in the group make 81.
    EXPECT_EQ(FatalMessageOf([] { ParseKeySequence(std::string(79, 'x') + "<1 2>", 0, "PREAMBLE="); }),
              "Value too long for PREAMBLE=.");
}

KeySequence KeyOf(const std::string& bytes) {
    KeySequence key;
    // Has no bounds check, so callers must pass no more bytes than a key can hold.
    for (char c : bytes) key.bytes[key.count++] = static_cast<uint8_t>(c);
    return key;
}

// The notation written back reads as the same bytes, every byte value included.
TEST(KeySequence, WrittenBackItReadsAsTheSameBytes) {
    // 0x1E is written as a hexadecimal group because ^^ already means the caret itself. A blank at
    // the end becomes <20>, while a leading one stays as it is.
    const std::pair<std::string, const char*> written[] = {
        {"\r", "^M"},           {"\x1b[C", "^[[C"},   {std::string(1, '\0'), "^@"}, {"^", "^^"},
        {"\x1e", "<1E>"},       {"<(", "<<(("},       {"\x7f\x80", "<7F><80>"},     {"A ", "A<20>"},
        {" A", " A"},           {"x>)", "x>)"},
    };
    for (const auto& [bytes, text] : written) EXPECT_EQ(KeySequenceText(KeyOf(bytes)), text) << text;
    // One key cannot hold all 256 byte values, so they go through in parts of kKeyRoom; the
    // minimum keeps the last part from running past 255.
    for (size_t start = 0; start < 256; start += kKeyRoom) {
        std::string part;
        for (size_t byte = start; byte < std::min<size_t>(start + kKeyRoom, 256); ++byte) part += static_cast<char>(byte);
        EXPECT_EQ(Bytes(ParseKeySequence(KeySequenceText(KeyOf(part)), 1, "ENTER=")), part) << start;
    }
}

}  // namespace
