// Run-wide state, the transfer job, and the one fatal-error routine.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/settings.h"

namespace tavro {

// In a run on several lines (LINES=) each line has a RunState of its own, which its
// port, terminal and transfers write; the driver gathers the lines' results into
// the run's when they end.
struct RunState {
    // The line whose state this is, from 1, in a run on several lines; 0 in a run on
    // one line.  Its journal records and summary lines name it.
    uint16_t line = 0;
    bool transferActive = false;
    bool portOpen = false;
    bool runFailed = false;
    uint16_t transfersDone = 0;
    bool batchMode = false;
    std::string lastError;
    // The program's own reading of the last host error, for the HOST ERROR box
    // (a completion message before the end of the file); empty when the host's
    // message says it.
    std::string hostErrorReason;
    // Operating-system reasons behind failures, printed on stderr once the
    // terminal is restored.
    std::vector<std::string> systemReasons;
    // Advice for the user about the run's results (a weak frame check that needed
    // retries), printed on stderr after the system reasons.
    std::vector<std::string> advice;
    // What must outlast the status display, printed on stderr once the terminal is
    // restored: the title and lines of the last result box, then a summary line of
    // each transfer.  Without a display they go to stderr as they come instead.
    std::vector<std::string> finalBox;
    std::vector<std::string> transferSummaries;
    // The journal could not be opened for a record: said once a run.
    bool journalFailureNoted = false;
    // What the run learned, kept apart from the settings it was given: the
    // checking method the first upload sensed (kCheckAuto until then), for every later
    // upload; the NASI/NCSI circuit that answered; the terminal type that
    // TERMTYPE=AUTO took from the converter's output (kTermTypeAuto until the first
    // frame).
    ErrorCheck sensedErrorCheck = kCheckAuto;
    int circuit = -1;
    TermType learnedTermType = kTermTypeAuto;
    // How the jobs of the run ended, for the final box and the exit code: a batch
    // that ran to its end with some jobs failed and some not is a partial one.
    uint16_t jobsSucceeded = 0;
    uint16_t jobsFailed = 0;
    bool partialBatch = false;
    // For RERUN=: the batch line of the job in hand until it has succeeded, and the
    // lines of the jobs that failed.
    std::string jobLine;
    std::vector<std::string> rerunLines;
};

enum class Direction : uint8_t { Upload, Download };

struct TransferJob {
    Direction direction = Direction::Upload;
    std::string pcFile;
    std::string mfSpec;
};

// What FatalError throws.  Only the driver catches it.
struct FatalUnwind {
    std::string message;
};

// Notes the message in the trace and unwinds to the driver, which marks the run
// failed (MarkRunFailed) and shows the ERROR box where it catches the unwind.
[[noreturn]] void FatalError(std::string_view message);
void MarkRunFailed(RunState& runState, const FatalUnwind& unwind);

// printf-style formatting into the 256-character message area.
std::string FormatMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Text from outside (names and values from the user, the host or files) as it
// may be shown on a terminal or written to the journal and the trace: control
// characters in the caret form of key definitions (ESC as ^[, a line feed as
// ^J, DEL as ^?), and bytes that are not well-formed UTF-8, or that encode a C1
// control, in the hexadecimal form <9B>.  Printable text and UTF-8 characters
// stay as they are, so escaping twice changes nothing.
std::string EscapedText(std::string_view text);

// Whether text begins with prefix, letters of either case alike.
bool StartsWithNoCase(std::string_view text, std::string_view prefix);

// Keeps an operating-system reason (errno text, path) for stderr after the terminal
// is restored, and notes it in the trace.
void NoteSystemReason(RunState& runState, std::string reason);
// Keeps advice for stderr at the end of the run, and notes it in the trace.
void NoteAdvice(RunState& runState, std::string advice);
// Lines as the program writes them on stderr: each escaped, after "tavro: ".
std::string StderrLines(const std::vector<std::string>& lines);

// A value longer than its field's room ends the run with "Value too long for <field>."
// rather than being cut.
void CheckRoom(std::string_view value, size_t room, std::string_view fieldName);
void StoreText(std::string& field, std::string_view value, size_t room, std::string_view fieldName);

}  // namespace tavro
