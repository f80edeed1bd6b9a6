/*
 * Keeps the run's shared state and ends a run on a fatal error: the message goes to the trace,
 * then into the result box, and a FatalUnwind carries it up to whoever catches it. Reasons and
 * advice are traced as they are added.
 */
#include "app/run_state.h"

#include <cstdarg>
#include <cstdio>

#include "app/batch_file.h"
#include "app/command_line.h"
#include "app/result_box.h"
#include "app/settings.h"
#include "log/trace.h"
#include "term/host_screen.h"

RunState runState;
TransferJob transferJob;

namespace {

// A FatalError raised while another one is being shown (a trace write failing, say)
// only unwinds: showing it would start the same failure again.
bool showingFatalError = false;

// The destructor also runs on unwinding, so a failure while showing one error doesn't silence
// later ones.
struct ShowingGuard {
    ShowingGuard() { showingFatalError = true; }
    ~ShowingGuard() { showingFatalError = false; }
};

void ShowFatalError(std::string_view message) {
    ShowingGuard guard;
    TraceNote("");
    TraceNote("ERROR:");
    TraceNote(message);
    TraceNote("");
    runState.lastError = std::string(message);
    StopMirror();
    ShowResultBox(ResultBox{4, 7, 73, 12, FormatMessage("ERROR - EXIT CODE %d", settings.errorCode),
                            0x4E, {{7, 10, std::string(message), 0}}});
}

}  // namespace

// A nested call throws out of ShowFatalError, so the exception carries the nested message, and
// runFailed is set here before that throw.
void FatalError(std::string_view message) {
    if (!showingFatalError) ShowFatalError(message);
    runState.runFailed = true;
    throw FatalUnwind{std::string(message)};
}

std::string FormatMessage(const char* format, ...) {
    char area[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(area, sizeof area, format, args);
    va_end(args);
    return area;
}

void NoteSystemReason(std::string reason) {
    TraceNote(reason);
    runState.systemReasons.push_back(std::move(reason));
}

void NoteAdvice(std::string advice) {
    TraceNote(advice);
    runState.advice.push_back(std::move(advice));
}

// A value of exactly room bytes passes: with a room of 79, 79 fit and 80 raise the error.
void CheckRoom(std::string_view value, size_t room, std::string_view fieldName) {
    if (value.size() > room)
        FatalError(FormatMessage("Value too long for %s.", std::string(fieldName).c_str()));
}

// The check throws before the assignment, so a refused value leaves field unchanged.
void StoreText(std::string& field, std::string_view value, size_t room, std::string_view fieldName) {
    CheckRoom(value, room, fieldName);
    field.assign(value);
}

void ResetRunState() {
    runState = RunState{};
    transferJob = TransferJob{};
    ResetCommandLine();
    CloseBatchFile();
}
