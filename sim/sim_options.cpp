/*
 * Turns the command line into an Options object through a table that pairs each option name with a
 * setter. ParseOptions walks the words, applies general options at once and stores those after
 * --line as text; checks that involve several options run after the last word, so the order of
 * options does not matter to them. OptionsForLine then derives one line's options by copying the
 * general ones, shifting seed and port, and replaying the stored settings through the same
 * setters.
 */
#include "sim_options.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace hostsim {
namespace {

// The whole text has to be a number: "5x" and "" are refused, the first by the end check, the
// second because nothing was read. The target keeps its old value on failure.
bool ParseNumber(const char* text, double low, double high, double& value) {
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old value would look like a
    // failure.
    errno = 0;
    const double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

// As ParseNumber, but in base 10 only: "0x10" stops at the x and is refused.
bool ParseLong(const char* text, long low, long high, long& value) {
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || v < low || v > high) return false;
    value = v;
    return true;
}

// Two digits make one byte: "1b4f" gives 0x1B 0x4F. Empty text and an odd number of digits are
// refused. A bad pair further on leaves the bytes before it in place, so the result counts only
// when true is returned.
bool ParseHexBytes(const char* text, std::string& bytes) {
    const std::size_t n = std::strlen(text);
    if (n == 0 || n % 2 != 0) return false;
    bytes.clear();
    for (std::size_t i = 0; i < n; i += 2) {
        char pair[3] = {text[i], text[i + 1], '\0'};
        char* end = nullptr;
        const long v = std::strtol(pair, &end, 16);
        // strtol would accept "+5" or " 5" as a number, so the first character is tested as well
        // as the end.
        if (*end != '\0' || pair[0] == '-' || pair[0] == '+' || pair[0] == ' ') return false;
        bytes += static_cast<char>(v);
    }
    return true;
}

struct TermName {
    const char* name;
    TermType type;
};

// Names are compared exactly, in lower case. A new terminal type needs a row here and a mention in
// UsageText.
constexpr TermName kTermNames[] = {
    {"vt100", TermType::Vt100}, {"ansi", TermType::Ansi},   {"ftterm", TermType::Ftterm},
    {"tv950", TermType::Tv950}, {"hydra", TermType::Hydra},
};

// Each option: its name, whether it takes a value, and how the value is stored.
using Setter = bool (*)(Options&, const char*);

struct OptionRow {
    const char* name;
    bool takesValue;
    // Returns false to reject the value. It is a plain function pointer, so the lambdas in the
    // table cannot capture anything.
    Setter set;
    bool perLine = false;  // may be given for one line with --line K
};

// Gives the bare true at the end of a table row a readable name; rows without it cannot follow
// --line.
constexpr bool kPerLine = true;

// Limits both --lines and the K of --line. UsageText spells the number out, so change it there
// too.
constexpr long kMaxLines = 32;

bool SetProbability(double& field, const char* v) { return ParseNumber(v, 0, 1, field); }

// Reads ROW,COL,CHAR with row and column counted from 1 and stores a cell index counted from 0:
// "1,5,X" gives cell 4, and "2,1,X" gives kColumns, the first cell of the second row. The option
// is written only after every part has passed.
bool SetXclock(Options& o, const char* v) {
    long row = 0, column = 0;
    char ch = 0;
    char rowText[16] = {}, columnText[16] = {};
    const char* firstComma = std::strchr(v, ',');
    // Only the first two commas separate, so the character itself may be a comma, as in "1,5,,".
    const char* secondComma = firstComma ? std::strchr(firstComma + 1, ',') : nullptr;
    // At most 14 characters go into each 16-byte array; the rest stays zero and ends the string
    // for ParseLong.
    if (!firstComma || !secondComma || firstComma - v >= 15 || secondComma - firstComma - 1 >= 15) return false;
    std::memcpy(rowText, v, static_cast<std::size_t>(firstComma - v));
    std::memcpy(columnText, firstComma + 1, static_cast<std::size_t>(secondComma - firstComma - 1));
    ch = secondComma[1];
    if (!ParseLong(rowText, 1, 25, row) || !ParseLong(columnText, 1, 80, column)) return false;
    // The order matters: with nothing after the second comma ch is the terminator, and the first
    // test stops before secondComma[2] would read past the end of the string.
    if (ch <= ' ' || ch > '~' || secondComma[2] != '\0') return false;
    o.xclock = XclockOption{true, static_cast<int>((row - 1) * kColumns + (column - 1)), ch};
    return true;
}

// Flag setters return the result of the assignment, which is true, so they cannot fail. --line has
// no row because ParseOptions handles it before looking here, and so it cannot be nested. To add
// an option, add a row and a line in UsageText.
constexpr OptionRow kOptionRows[] = {
    {"--link", true, [](Options& o, const char* v) {
         if (std::strcmp(v, "pty") == 0) o.link = LinkKind::Pty;
         else if (std::strcmp(v, "tcp") == 0) o.link = LinkKind::Tcp;
         else return false;
         return true;
     }},
    {"--port", true, [](Options& o, const char* v) {
         // Parsed into a long first because the field is an int; the range makes the cast exact. 0
         // stays allowed and leaves the choice of port to the system.
         long p = 0;
         if (!ParseLong(v, 0, 65535, p)) return false;
         o.port = static_cast<int>(p);
         return true;
     }},
    {"--telnet", false, [](Options& o, const char*) { return o.telnet = true; }},
    {"--term", true, [](Options& o, const char* v) {
         for (const TermName& t : kTermNames) {
             if (std::strcmp(v, t.name) == 0) {
                 o.term = t.type;
                 return true;
             }
         }
         return false;
     }},
    {"--host-dir", true, [](Options& o, const char* v) {
         // The setter stores first and judges after; an empty value then ends the parsing with an
         // error.
         o.host.hostDir = v;
         return *v != '\0';
     }},
    {"--check", true, [](Options& o, const char* v) {
         if (std::strcmp(v, "crc") == 0) o.host.useCrc = true;
         else if (std::strcmp(v, "checksum") == 0) o.host.useCrc = false;
         else return false;
         return true;
     }},
    {"--cps", true, [](Options& o, const char* v) { return ParseNumber(v, 0, 1e7, o.cps); }},
    {"--lead", true, [](Options& o, const char* v) { return ParseNumber(v, 0, 1000, o.leadMs); }},
    {"--seed", true, [](Options& o, const char* v) {
         // strtoull rather than ParseLong, since a signed long cannot hold the upper half of the
         // unsigned 64-bit range.
         char* end = nullptr;
         errno = 0;
         o.seed = std::strtoull(v, &end, 10);
         return errno == 0 && end != v && *end == '\0';
     }, kPerLine},
    {"--log", true, [](Options& o, const char* v) {
         o.logFile = v;
         return *v != '\0';
     }},
    {"--idle", true, [](Options& o, const char* v) { return ParseNumber(v, 0.1, 86400, o.idleSeconds); }},
    {"--sessions", true, [](Options& o, const char* v) { return ParseLong(v, 0, 1000000, o.sessions); }},
    {"--lines", true, [](Options& o, const char* v) { return ParseLong(v, 1, kMaxLines, o.lines); }},
    {"--home-cursor", false, [](Options& o, const char*) { return o.host.homeCursor = true; }},
    {"--key-enter", true, [](Options& o, const char* v) { return ParseHexBytes(v, o.keys.enter); }},
    {"--key-right", true, [](Options& o, const char* v) { return ParseHexBytes(v, o.keys.right); }},
    {"--key-reset", true, [](Options& o, const char* v) { return ParseHexBytes(v, o.keys.reset); }},
    {"--key-redisplay", true, [](Options& o, const char* v) { return ParseHexBytes(v, o.keys.redisplay); }},
    {"--key-cancel", true, [](Options& o, const char* v) { return ParseHexBytes(v, o.keys.cancel); }},
    {"--put-command", true, [](Options& o, const char* v) {
         o.host.putWords = v;
         // Refuses text that is empty or only blanks: the run of leading blanks is then as long as
         // the text. Blanks between words are fine.
         return std::strspn(v, " ") != std::strlen(v);
     }},
    {"--get-command", true, [](Options& o, const char* v) {
         o.host.getWords = v;
         // Same test as for --put-command.
         return std::strspn(v, " ") != std::strlen(v);
     }},
    {"--block", true, [](Options& o, const char* v) {
         // The limits are repeated in UsageText and have to be changed together.
         long n = 0;
         if (!ParseLong(v, 20, 1915, n)) return false;
         o.host.blockSize = static_cast<int>(n);
         return true;
     }},
    {"--empty-frame", true, [](Options& o, const char* v) {
         if (std::strcmp(v, "end") == 0) o.host.emptyFrameEnds = true;
         else if (std::strcmp(v, "prompt") == 0) o.host.emptyFrameEnds = false;
         else return false;
         return true;
     }},
    {"--damage-up", true, [](Options& o, const char* v) { return SetProbability(o.damageUp, v); }, kPerLine},
    {"--damage-down", true, [](Options& o, const char* v) { return SetProbability(o.damageDown, v); }, kPerLine},
    {"--lose-up", true, [](Options& o, const char* v) { return SetProbability(o.loseUp, v); }, kPerLine},
    {"--lose-down", true, [](Options& o, const char* v) { return SetProbability(o.loseDown, v); }, kPerLine},
    {"--silence", true, [](Options& o, const char* v) { return SetProbability(o.silence, v); }, kPerLine},
    {"--bells", true, [](Options& o, const char* v) { return SetProbability(o.bells, v); }, kPerLine},
    {"--noise", true, [](Options& o, const char* v) { return SetProbability(o.noise, v); }, kPerLine},
    {"--xclock", true, SetXclock, kPerLine},
    {"--slow-echo", true, [](Options& o, const char* v) { return ParseNumber(v, 0, 60000, o.slowEchoMs); }, kPerLine},
    {"--cancel-after", true, [](Options& o, const char* v) { return ParseLong(v, 0, 100000000, o.host.cancelAfter); }, kPerLine},
    {"--stop-after", true, [](Options& o, const char* v) { return ParseLong(v, 0, 100000000, o.host.stopAfter); }, kPerLine},
    {"--close-after", true, [](Options& o, const char* v) { return ParseLong(v, 0, 100000000, o.host.closeAfter); }, kPerLine},
    {"--xoff-at", true, [](Options& o, const char* v) { return ParseLong(v, 0, 100000000, o.xoffAt); }, kPerLine},
    {"--status-tick", true, [](Options& o, const char* v) { return ParseNumber(v, 0.05, 3600, o.statusTick); }, kPerLine},
    {"--split-paint", true, [](Options& o, const char* v) { return ParseNumber(v, 1, 60000, o.splitPaintMs); }, kPerLine},
    {"--ready-delay", true, [](Options& o, const char* v) { return ParseNumber(v, 1, 600000, o.readyDelayMs); }, kPerLine},
    {"--reject-up", false, [](Options& o, const char*) { return o.host.rejectUp = true; }, kPerLine},
    {"--bad-frame", true, [](Options& o, const char* v) { return ParseLong(v, 0, 100000000, o.host.badFrame); }, kPerLine},
    {"--closing-text", true, [](Options& o, const char* v) {
         o.host.closingText = v;
         return *v != '\0';
     }, kPerLine},
    {"--stray-chars", true, [](Options& o, const char* v) { return SetProbability(o.host.strayChars, v); }, kPerLine},
    {"--stop-after-transfers", true, [](Options& o, const char* v) {
         // A transfer count, kept apart from the limit that --stop-after sets.
         return ParseLong(v, 0, 100000000, o.host.stopAfterTransfers);
     }, kPerLine},
    {"--no-device", false, [](Options& o, const char*) { return o.noDevice = true; }, kPerLine},
    {"--ftterm-query", false, [](Options& o, const char*) { return o.fttermQuery = true; }, kPerLine},
    {"--help", false, [](Options& o, const char*) { return o.help = true; }},
    {"--version", false, [](Options& o, const char*) { return o.version = true; }},
};

// Exact match, no abbreviations; null for an unknown name. The pointer leads into the static
// table, so it stays valid for the whole run.
const OptionRow* FindRow(const char* name) {
    for (const OptionRow& row : kOptionRows)
        if (std::strcmp(name, row.name) == 0) return &row;
    return nullptr;
}

std::string BadValue(const OptionRow& row, const char* value) {
    return std::string("bad value for ") + row.name + ": " + value;
}

// The option at argv[i] and its value ("" when it takes none); i moves to the last word used.
bool TakeOption(int argc, char** argv, int& i, const OptionRow*& row, const char*& value, std::string& error) {
    row = FindRow(argv[i]);
    if (!row) {
        error = std::string("unknown option ") + argv[i];
        return false;
    }
    // An empty string instead of null, because BadValue and LineSetting build a std::string from
    // it.
    value = "";
    if (row->takesValue) {
        // The next word is taken as the value whatever it looks like: "--log --telnet" names a log
        // file "--telnet" and does not switch telnet on.
        if (i + 1 >= argc) {
            error = std::string(row->name) + " needs a value";
            return false;
        }
        value = argv[++i];
    }
    return true;
}

// --line K OPTION [VALUE]: the value is checked now and applied to that line's options only.
bool TakeLineSetting(int argc, char** argv, int& i, Options& options, std::string& error) {
    long line = 0;
    // Both K and an option name have to follow. Whether K lies within --lines is left to
    // ParseOptions, since --lines may come later on the command line.
    if (i + 2 >= argc || !ParseLong(argv[i + 1], 1, kMaxLines, line)) {
        error = "--line needs a line number (1.." + std::to_string(kMaxLines) + ") and an option";
        return false;
    }
    i += 2;
    const OptionRow* row = nullptr;
    const char* value = nullptr;
    if (!TakeOption(argc, argv, i, row, value, error)) return false;
    if (!row->perLine) {
        error = std::string(row->name) + " cannot be given for one line";
        return false;
    }
    // The setter runs on a scratch object only to validate the value, so the general options stay
    // untouched and a bad value is reported while parsing.
    Options checked;
    if (!row->set(checked, value)) {
        error = BadValue(*row, value);
        return false;
    }
    // Kept as text and replayed by OptionsForLine, because the general options it goes on top of
    // may not be complete yet.
    options.lineSettings.push_back(LineSetting{line, row->name, value});
    return true;
}

}  // namespace

// One string joined from adjacent literals. Its defaults and ranges are written by hand and not
// taken from the table, so they need the same edits as the rows.
const char* UsageText() {
    return "Usage: tavro-hostsim [options]\n"
           "  --link pty|tcp       pseudo-terminal (default) or a TCP listener on 127.0.0.1\n"
           "  --port N             TCP port (0 = any)      --telnet   answer as a telnet server\n"
           "  --term T             vt100 ansi ftterm tv950 hydra (default vt100)\n"
           "  --host-dir DIR       host files (default .)  --check crc|checksum (default crc)\n"
           "  --cps N              line rate, characters per second each way (0 = none)\n"
           "  --lead MS            with --cps: characters go this far ahead of line time\n"
           "                       (default 10)\n"
           "  --seed N             generator seed          --log FILE  JSON lines log\n"
           "  --idle S             end after S seconds without traffic (default 60)\n"
           "  --sessions N         client sessions to serve, 0 = until idle (default 1)\n"
           "  --lines N            serve N lines at once over one host directory (1..32,\n"
           "                       default 1); DEVICE= lists them separated by commas\n"
           "  --home-cursor        upload prompts with the cursor at cell 0\n"
           "  --key-enter/--key-right/--key-reset/--key-redisplay/--key-cancel HEX\n"
           "  --put-command TEXT / --get-command TEXT   (IND$FILE PTP / IND$FILE GTP)\n"
           "  --help, --version    this text, or the version, on stdout\n"
           "  --block N            download frame size in cells (20..1915, default 1914)\n"
           "  --empty-frame end|prompt  an upload frame without data ends the file (default)\n"
           "                       or is accepted with the next prompt\n"
           "  faults: --damage-up R --damage-down R --lose-up R --lose-down R --silence R\n"
           "          --bells R --noise R --xclock ROW,COL,CHAR --slow-echo MS\n"
           "          --cancel-after N --stop-after N --close-after N --ftterm-query\n"
           "          --xoff-at N --status-tick S --reject-up --bad-frame N\n"
           "          --split-paint MS      transfer screens in two bursts MS ms apart\n"
           "          --ready-delay MS      the ready screen MS ms after a transfer's last\n"
           "                                ENTER; keys before it are dropped with a bell\n"
           "          --closing-text TEXT   closing message of a transfer that went through\n"
           "          --stray-chars R       a download frame painted with a character of no\n"
           "                                shift set under a valid check, until REDISPLAY\n"
           "          --stop-after-transfers N  after N transfers the host answers nothing\n"
           "          --no-device           the line's device is named but cannot be opened\n"
           "  --line K OPTION [VALUE]  the fault option (or --seed) that follows, for line K\n"
           "                       only, e.g. --line 2 --stop-after 5; may be repeated\n"
           "Prints DEVICE=<link> on stdout when ready. Exit: 0 normal, 1 protocol error, 2 usage.\n"
           "With --lines N, DEVICE= lists the N lines separated by commas.\n";
}

Options OptionsForLine(const Options& options, long line) {
    Options own = options;
    own.lineNumber = line;
    own.seed = options.seed + static_cast<std::uint64_t>(line - 1);
    // Port 0 is not shifted: every line then asks the system for a port of its own.
    if (options.port > 0) own.port = options.port + static_cast<int>(line - 1);
    // Applied last, so a --seed given for the line replaces the derived one, and of two settings
    // for the same option the later wins. FindRow finds the row because the name was copied from
    // it, and the setter's result is ignored because TakeLineSetting has already tried the value.
    for (const LineSetting& setting : options.lineSettings)
        if (setting.line == line) FindRow(setting.name.c_str())->set(own, setting.value.c_str());
    return own;
}

// Stops at the first error and describes it in error; options may then be partly filled in and
// should not be used. --help and --version only set flags here, so the remaining words are still
// parsed and checked.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error) {
    // Starts after the program name. The two Take functions advance i over the words they use,
    // leaving it on the last one.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--line") == 0) {
            if (!TakeLineSetting(argc, argv, i, options, error)) return false;
            continue;
        }
        const OptionRow* row = nullptr;
        const char* value = nullptr;
        if (!TakeOption(argc, argv, i, row, value, error)) return false;
        if (!row->set(options, value)) {
            error = BadValue(*row, value);
            return false;
        }
    }
    // The last line uses port + lines - 1: port 65530 with 6 lines ends at 65535 and passes, with
    // 7 it fails. This keeps the 16-bit cast of each line's port exact.
    if (options.port > 0 && options.port + options.lines - 1 > 65535) {
        error = "--port and --lines reach past port 65535";
        return false;
    }
    // Tested after the loop so that --telnet may come before --link tcp.
    if (options.telnet && options.link != LinkKind::Tcp) {
        error = "--telnet needs --link tcp";
        return false;
    }
    for (const LineSetting& setting : options.lineSettings) {
        if (setting.line > options.lines) {
            error = "--line " + std::to_string(setting.line) + " names a line past --lines " +
                    std::to_string(options.lines);
            return false;
        }
    }
    // Looks at each line's final options, since the query can be switched on for all lines or for
    // a single one. The terminal type cannot differ between lines, so the general one is compared.
    for (long line = 1; line <= options.lines; ++line) {
        if (OptionsForLine(options, line).fttermQuery && options.term != TermType::Ftterm) {
            error = "--ftterm-query needs --term ftterm";
            return false;
        }
    }
    // Keys left at their defaults are compared too, so a new sequence must not repeat the default
    // of another key.
    const std::string* keys[] = {&options.keys.enter, &options.keys.right, &options.keys.reset,
                                 &options.keys.redisplay, &options.keys.cancel};
    // Compares each pair once. With equal sequences MatchInput would report the earlier key in its
    // table and never the other. One key being the beginning of another is allowed.
    for (std::size_t a = 0; a < 5; ++a)
        for (std::size_t b = a + 1; b < 5; ++b)
            if (*keys[a] == *keys[b]) {
                error = "two keys have the same byte sequence";
                return false;
            }
    return true;
}

}  // namespace hostsim
