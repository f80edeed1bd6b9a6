// The lines a run may open: the entries of DEVICE=, separated by commas.  For
// LOCAL and INT14 each entry is the path of a serial device (without DEVICE=, the
// device PORT= names); for NASI/NCSI each is a circuit, host:port or
// telnet:host:port, and its place in the list is its circuit number.
//
// A run of one line (LINES=1) opens the first entry that opens, as it always has,
// and ends if none does.  A run of several lines opens each line from the entries
// it may take: line k of a list of device paths is the k-th path; circuits are
// tried in turn, each that answers becoming the next line, so a line after the
// first may take only the circuits after the one the line before it took.  Why
// each entry failed is kept for the caller, who decides what it means.
#pragma once
#include <optional>
#include <string>
#include <vector>

#include "core/settings.h"

namespace tavro {

struct LineEntry {
    int place = 0;       // in DEVICE=, from 0: for NASI/NCSI the circuit number
    std::string text;    // a device path or a circuit
};

constexpr int kMostLines = kLinesRange.high;   // LINES= and the entries of DEVICE= with LINES= above 1
constexpr int kOneLineEntries = 9;    // with LINES=1, entries after the ninth are not used

// DEVICE='s entries in order, blanks around each dropped.  With LINES=1 an empty
// entry keeps its place but is no entry, and those after the ninth are noted in
// the trace and left out.  With LINES= above 1, an empty entry, an entry named
// twice and more than 32 entries end the run through FatalError.
std::vector<LineEntry> LineEntries(const Settings& settings);
// The same without ending the run: a fault of the list goes to `fault`, with no entries.
std::vector<LineEntry> ListedEntries(const Settings& settings, std::string& fault);

// Why an entry did not open: the message a run of one line would end with, and
// the system's reasons behind it (also noted in the trace and for stderr).
struct EntryFailure {
    LineEntry entry;
    std::string message;
    std::vector<std::string> reasons;
};

// What the last opening of a port learned.
struct LineOpening {
    std::optional<LineEntry> opened;     // the entry the port holds open
    std::vector<EntryFailure> failures;  // the entries tried before it, or all of them
    std::string notOpened;               // none opened: the message a run of one line ends with
};

// A line of its own in the words of --check and the progress lines: "/dev/ttyS1",
// "circuit 2 (host:7001)".
std::string EntryName(const LineEntry& entry, bool circuit);

}  // namespace tavro
