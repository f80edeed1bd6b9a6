// The tables through which lower layers report upward.  The driver chooses the
// console's (ConsoleReports) and hands them to the port it makes, through which
// every layer above reaches them; tests choose the console's, kSilentReports or
// their own.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/settings.h"

// What every wait needs from the console: keys heard while the program sleeps,
// and a screen brought up to date before it does.
struct ConsoleReport {
    bool (*OnTerminal)();      // a full-screen display is shown (the bell may ring)
    void (*Refresh)();         // the display up to date before a blocking wait
    void (*CheckKeyboard)();   // a pending ESC or ending signal ends the run
    int (*KeyboardFd)();       // what poll() watches for keys; -1 for none
    int (*KeyboardWakeFd)();   // readable once an ending signal arrives; -1 for none
};

// The port: the CONNECTION box, with the driver's two lines of up to 29 characters.
constexpr int kConnectionLineWidth = 29;
struct PortReport {
    void (*ShowConnection)(std::string_view line4, std::string_view line5);
};

// The host screen's WATCH= mirror: its operations repeated on the console.
struct MirrorReport {
    void (*Showing)(bool on);                                  // the console shows the host screen, or no more
    void (*Blank)(int top, int left, int bottom, int right);   // inside the grid
    void (*SetCursor)(int row, int column);
    void (*Write)(uint8_t ch);                                 // at the cursor, which stays
};

struct TransferState;

// A transfer: its header, messages, retries, progress and checking method.
struct TransferReport {
    void (*ShowHeader)(const TransferState& transfer);
    void (*ShowMessage)(std::string_view text);
    // A frame sent or asked for again: its message and the count so far.
    void (*ShowRetry)(std::string_view text, unsigned retries);
    void (*ShowBlockStatus)(unsigned value, unsigned maximum);
    void (*ShowErrorCheck)(ErrorCheck errorCheck);   // the method in force
    void (*ShowTermType)(TermType termType);       // the type TERMTYPE=AUTO took
    void (*RefreshProgress)(const TransferState& transfer);
    // A frame wait that has gone on for a while: the time it has heard nothing of
    // the host, each second, and 0 once it is over.
    void (*ShowFrameWait)(const TransferState& transfer, unsigned quietSeconds);
};

// The four tables of a run, fixed once the driver has chosen them: the port holds
// them for every layer above it.
struct Reports {
    ConsoleReport console;
    PortReport port;
    MirrorReport mirror;
    TransferReport transfer;
};

// Tables that show nothing and hear no key.
extern const Reports kSilentReports;
