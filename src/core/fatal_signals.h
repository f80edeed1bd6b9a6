// Signals that would end the process by their default action.
//
// SIGINT, SIGTERM and SIGHUP are the keyboard's: they count as ESC.  SIGPIPE
// and SIGXFSZ are ignored, so that a write to a closed pipe or past the
// file-size limit fails with an error (EPIPE, EFBIG) that the writer reports.
// Every other signal whose default ends the process is caught: the handler
// puts back each terminal and line guarded here, writes the text that leaves
// the full-screen display, and then lets the signal take its default course,
// so that the parent sees the process killed by that signal (128 + its number
// in a shell).
//
// The handler may run at any moment, so it uses only async-signal-safe calls
// (tcsetattr, tcflush, ioctl, write) and reaches only the guard table below.
// Owners guard a descriptor while it holds a mode of ours and forget it before
// they close it; the saved mode they point to must stay where it is meanwhile.
#pragma once
#include <termios.h>

#include <string_view>

namespace tavro {

void InstallFatalSignalHandlers();

enum class GuardKind : unsigned char {
    Terminal,   // the saved mode is put back
    Line,       // also: queued output dropped, exclusive use ended
};

// Guards fd: a fatal signal puts *savedMode back on it.  Guarding an fd again
// replaces its entry.
void GuardMode(int fd, const termios* savedMode, GuardKind kind);
void ForgetMode(int fd);

// Text written to fd before the modes are put back (leave the alternate
// screen, show the cursor); too long a text is not kept.
void GuardScreenExit(int fd, std::string_view text);
void ForgetScreenExit();

}  // namespace tavro
