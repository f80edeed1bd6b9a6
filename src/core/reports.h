// The tables through which lower layers report upward.  Each table carries the
// object it reports to (its context), which every one of its functions gets
// first, so that two runs, or two lines of one run, each report to their own.
// Whoever fills a table owns that object: the driver the console's (ConsoleReports),
// which it hands to each object it makes that reports (the port, the terminal, each
// job's transfer); tests the console's, kSilentReports or their own.  Callers go through the
// small functions beside each table, which pass the context.
#pragma once
#include <cstdint>
#include <string_view>

#include "core/settings.h"

namespace tavro {

// What every wait needs from the console: keys heard while the program sleeps,
// and a screen brought up to date before it does.
struct ConsoleReport {
    void* context;
    bool (*OnTerminal)(void* context);      // a full-screen display is shown (the bell may ring)
    void (*Refresh)(void* context);         // the display up to date before a blocking wait
    void (*CheckKeyboard)(void* context);   // a pending ESC or ending signal ends the run
    int (*KeyboardFd)(void* context);       // what poll() watches for keys; -1 for none
    int (*KeyboardWakeFd)(void* context);   // readable once an ending signal arrives; -1 for none
};

inline bool DisplayShown(const ConsoleReport& report) { return report.OnTerminal(report.context); }
inline void RefreshDisplay(const ConsoleReport& report) { report.Refresh(report.context); }
inline void HearKeyboard(const ConsoleReport& report) { report.CheckKeyboard(report.context); }
inline int KeyboardFdOf(const ConsoleReport& report) { return report.KeyboardFd(report.context); }
inline int KeyboardWakeFdOf(const ConsoleReport& report) { return report.KeyboardWakeFd(report.context); }

// The port: the CONNECTION box, with the driver's two lines of up to 29 characters.
constexpr int kConnectionLineWidth = 29;
struct PortReport {
    void* context;
    void (*ShowConnection)(void* context, std::string_view line4, std::string_view line5);
};

inline void ReportConnection(const PortReport& port, std::string_view line4, std::string_view line5) {
    port.ShowConnection(port.context, line4, line5);
}

// The host screen's WATCH= mirror: its operations repeated on the console.
struct MirrorReport {
    void* context;
    void (*Showing)(void* context, bool on);   // the console shows the host screen, or no more
    void (*Blank)(void* context, int top, int left, int bottom, int right);   // inside the grid
    void (*SetCursor)(void* context, int row, int column);
    void (*Write)(void* context, uint8_t ch);   // at the cursor, which stays
};

inline void MirrorShows(const MirrorReport& mirror, bool on) { mirror.Showing(mirror.context, on); }
inline void MirrorBlanks(const MirrorReport& mirror, int top, int left, int bottom, int right) {
    mirror.Blank(mirror.context, top, left, bottom, right);
}
inline void MirrorPlacesCursor(const MirrorReport& mirror, int row, int column) {
    mirror.SetCursor(mirror.context, row, column);
}
inline void MirrorWrites(const MirrorReport& mirror, uint8_t ch) { mirror.Write(mirror.context, ch); }

struct TransferState;

// A transfer: its header, messages, retries, progress and checking method.
struct TransferReport {
    void* context;
    void (*ShowHeader)(void* context, const TransferState& transfer);
    void (*ShowMessage)(void* context, std::string_view text);
    // A frame sent or asked for again: its message and the count so far.
    void (*ShowRetry)(void* context, std::string_view text, unsigned retries);
    void (*ShowBlockStatus)(void* context, unsigned value, unsigned maximum);
    void (*ShowErrorCheck)(void* context, ErrorCheck errorCheck);   // the method in force
    void (*ShowTermType)(void* context, TermType termType);         // the type TERMTYPE=AUTO took
    void (*RefreshProgress)(void* context, const TransferState& transfer);
    // A frame wait that has gone on for a while: the time it has heard nothing of
    // the host, each second, and 0 once it is over.
    void (*ShowFrameWait)(void* context, const TransferState& transfer, unsigned quietSeconds);
};

inline void ReportHeader(const TransferReport& report, const TransferState& transfer) {
    report.ShowHeader(report.context, transfer);
}
inline void ReportMessage(const TransferReport& report, std::string_view text) {
    report.ShowMessage(report.context, text);
}
inline void ReportRetry(const TransferReport& report, std::string_view text, unsigned retries) {
    report.ShowRetry(report.context, text, retries);
}
inline void ReportBlockStatus(const TransferReport& report, unsigned value, unsigned maximum) {
    report.ShowBlockStatus(report.context, value, maximum);
}
inline void ReportErrorCheck(const TransferReport& report, ErrorCheck errorCheck) {
    report.ShowErrorCheck(report.context, errorCheck);
}
inline void ReportTermType(const TransferReport& report, TermType termType) {
    report.ShowTermType(report.context, termType);
}
inline void ReportTransferProgress(const TransferReport& report, const TransferState& transfer) {
    report.RefreshProgress(report.context, transfer);
}
inline void ReportFrameWait(const TransferReport& report, const TransferState& transfer, unsigned quietSeconds) {
    report.ShowFrameWait(report.context, transfer, quietSeconds);
}

// The four tables of a run, or of one line of it, fixed once the driver has chosen
// them: the port, the terminal and each job's transfer hold them by reference.
struct Reports {
    ConsoleReport console;
    PortReport port;
    MirrorReport mirror;
    TransferReport transfer;
};

// Tables that show nothing and hear no key; their contexts are null.
extern const Reports kSilentReports;

}  // namespace tavro
