/*
 * Holds one constant row of byte sequences per terminal type and hands out a row by type. A slot
 * left empty means that the type lacks the form, so whoever picks from a row has to skip empty
 * entries. The noise spans point into the arrays above the table, which live as long as the
 * program.
 */
#include "sim_term_codes.h"

namespace hostsim {
namespace {

using namespace std::string_view_literals;

// The sv suffix keeps the NUL: a plain "\0" would be measured up to its first NUL and give an
// empty view.
constexpr std::string_view kVtNoise[] = {
    "\x1b[0m", "\x1b[1;7m", "\x1b[m", "\x1b[?7h", "\x1b[?25l", "\x1b(B", "\x1b)0", "\x1b#5",
    "\x1bZ", "\x1b[c", "\x1b[4h", "\x1b[4l", "\x1b[1;24r", "\x1b[2L", "\x1b[M", "\x1b[P",
    "\x1b[1K", "\x1b[2K", "\x1b[0\\m", "\0"sv, "\x85",
};
constexpr std::string_view kFttermNoise[] = {
    "\x1b[0m", "\x1b[7m", "\x1b[12m", "\x1bg", "\0"sv, "\x8a",
};
// A hex escape takes in every hex digit that follows, so ESC before e or f has to end its literal
// there.
constexpr std::string_view kTv950Noise[] = {
    "\x1b!1", "\x1b.0", "\x1bZ0", "\x1b\\1", "\x1b" "e0", "\x1b-abc", "\x1bx0AB",
    "\x1b" "fHOST READY\r", "\x1b" "f\r", "\n", "\0"sv, "\x9b",
};
constexpr std::string_view kHydraNoise[] = {
    "\x1bS0", "\x1bS4", "\x1bg", "\0"sv, "\x81",
};

constexpr std::array<std::string_view, 4> kVtHome = {"\x1b[H", "\x1b[;H", "\x1b[1;1H", "\x1b[0;0f"};

// In the order of TermType.
constexpr TermCodes kTermCodes[] = {
    // FTTERM/3101
    {false, false, "YX", true,
     {"\x1b" "A"}, {"\x1b" "B"}, {"\x1b" "C"}, {"\x1b" "D"},
     {"\x1bH"},
     {{{"\x1bL", false}, {"\x1bH\x1bJ", true}}},
     {"\x1bI"}, {"\x1bJ"}, kFttermNoise},
    // VT100
    {true, false, "", false,
     {"\x1bM"}, {"\x1b" "D"}, {}, {},
     kVtHome,
     {{{"\x1b[2J", false}, {"\x1b[2\\J", false}, {"\x1b[H\x1b[J", true}}},
     {"\x1b[K", "\x1b[0K"}, {"\x1b[J", "\x1b[0J"}, kVtNoise},
    // ANSI: the clear also homes the cursor
    {true, false, "", false,
     {"\x1bM"}, {"\x1b" "D"}, {}, {},
     kVtHome,
     {{{"\x1b[2J", true}, {"\x1b[H\x1b[0J", true}}},
     {"\x1b[K", "\x1b[0K"}, {"\x1b[J", "\x1b[0J"}, kVtNoise},
    // TV950/PC3270
    {false, true, "=", false,
     {"\x0b", "\x1bj"}, {"\x15"}, {"\x0c"}, {},
     {"\x1b=  "},
     {{{"\x1a", true}, {"\x1b*", false}, {"\x1b:", false}}},
     {"\x1bT", "\x1bt"}, {"\x1bY", "\x1by"}, kTv950Noise},
    // HYDRA/PCCR: no clear to the end of the screen
    {false, false, "Y", false,
     {"\x1b" "A", "\x1bI"}, {"\x1b" "B"}, {"\x1b" "C"}, {"\x1b" "D"},
     {"\x1bH"},
     {{{"\x1b" "E", false}, {"\x1bJ", false}}},
     {"\x1bK"}, {}, kHydraNoise},
};

}  // namespace

// The enum value is the index, so a new TermType needs its row at the same position in the table.
const TermCodes& CodesOf(TermType type) { return kTermCodes[static_cast<int>(type)]; }

}  // namespace hostsim
