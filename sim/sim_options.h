// The command line of tavro-hostsim (sim/README.md is its contract).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim_host.h"
#include "sim_painter.h"

namespace hostsim {

enum class LinkKind : std::uint8_t { Pty, Tcp };

struct KeyBytes {
    std::string enter = "\r";
    std::string right = "\x1b[C";
    std::string reset = "\x12";
    std::string redisplay = "\x1br";
    std::string cancel = "\x1b" "2";
};

struct XclockOption {
    bool enabled = false;
    int cell = 0;
    char ch = 'X';
};

// An option given for one line only: --line K OPTION [VALUE].
struct LineSetting {
    long line = 1;
    std::string name;
    std::string value;
};

struct Options {
    LinkKind link = LinkKind::Pty;
    int port = 0;
    bool telnet = false;
    TermType term = TermType::Vt100;
    HostConfig host;
    double cps = 0;
    double leadMs = 10;        // how far ahead of the line's time characters are handed over
    std::uint64_t seed = 1;
    std::string logFile;
    double idleSeconds = 60;
    long sessions = 1;
    long lines = 1;            // lines served at once, each with its own session state
    long lineNumber = 1;       // which of them these options are for
    std::vector<LineSetting> lineSettings;
    bool noDevice = false;     // the line's device is named but cannot be opened
    KeyBytes keys;
    double damageUp = 0, damageDown = 0, loseUp = 0, loseDown = 0;
    double silence = 0, bells = 0, noise = 0;
    XclockOption xclock;
    double slowEchoMs = 0;
    bool fttermQuery = false;
    long xoffAt = -1;          // after the answer to this many frames, one XOFF and never an XON
    double statusTick = 0;     // seconds between repaints of the status-line clock, 0 = none
    double splitPaintMs = 0;   // transfer screens painted in two bursts this far apart, 0 = whole
    double readyDelayMs = 0;   // the ready screen this long after a transfer's last ENTER, 0 = at once
    bool help = false;
    bool version = false;
};

// False with a message for bad usage.
bool ParseOptions(int argc, char** argv, Options& options, std::string& error);
const char* UsageText();
// The options of one line (numbered from 1): its own seed (the --seed of line 1, one more for
// each line after it) and, with a fixed --port, its own port (one more for each line).
Options OptionsForLine(const Options& options, long line);

}  // namespace hostsim
