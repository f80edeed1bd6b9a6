// Keyboard polling; SIGINT, SIGTERM and SIGHUP count as ESC.
#pragma once

constexpr int kKeyEscape = 27;
constexpr int kKeyNone = -1;
constexpr int kKeyOther = 0;

void KeyboardStart();
void KeyboardStop();
// The file descriptor to poll() for keys, or -1 when there is no keyboard.
int KeyboardFd();
// A descriptor that becomes readable when SIGINT, SIGTERM or SIGHUP arrives, so a
// poll() on the link wakes for it; -1 before KeyboardStart.
int KeyboardWakeFd();
// Reads one pending key: kKeyNone, kKeyEscape, or kKeyOther (dropped).
int PollKey();
// A pending ESC (or a signal) ends the run with "Transfer ABORTED by user.";
// any other key is dropped.
void CheckKeyboard();
// Tests: make the next PollKey report ESC.
void InjectEscape();
