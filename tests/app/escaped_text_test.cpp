// Text from outside as the program shows it: control characters escaped, the rest as it is.
#include <gtest/gtest.h>

#include <string>

#include "core/run_state.h"

using namespace tavro;

namespace {

struct EscapeCase {
    std::string raw;
    std::string shown;
};

const EscapeCase kEscapeCases[] = {
    {"REPORT.TXT", "REPORT.TXT"},
    {"", ""},
    {"two\nlines", "two^Jlines"},
    {"\x1b[2J\x1b]0;title\x07", "^[[2J^[]0;title^G"},
    {std::string("nul\0end", 7), "nul^@end"},
    {"\r\t\x7f\x1f", "^M^I^?^_"},
    {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x81", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x93\x81"},   // UTF-8 stays
    {"\x9b" "31m", "<9B>31m"},                      // a lone C1 CSI byte
    {"\xc2\x9b" "31m", "<C2><9B>31m"},              // C1 CSI as UTF-8: terminals act on it
    {"\xc2\xa0", "\xc2\xa0"},                       // the first character after the C1 range
    {"\xff\xfe", "<FF><FE>"},
    {"\xc3", "<C3>"},                               // cut short
    {"\xe2\x82", "<E2><82>"},
    {"\xc0\xaf", "<C0><AF>"},                       // overlong
    {"\xed\xa0\x80", "<ED><A0><80>"},               // a surrogate
    {"\xf4\x90\x80\x80", "<F4><90><80><80>"},       // beyond U+10FFFF
    {"^[ stays ^[", "^[ stays ^["},
};

TEST(EscapedText, ControlCharactersAndBrokenBytesAreShownEscaped) {
    for (const EscapeCase& c : kEscapeCases) EXPECT_EQ(EscapedText(c.raw), c.shown) << c.shown;
}

TEST(EscapedText, EscapingTwiceChangesNothing) {
    for (const EscapeCase& c : kEscapeCases) EXPECT_EQ(EscapedText(EscapedText(c.raw)), c.shown) << c.shown;
}

}  // namespace
