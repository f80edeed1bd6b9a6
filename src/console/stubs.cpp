// Placeholder definitions until the console and the status display land.
#include "console/console.h"
#include "console/keyboard.h"
#include "console/progress.h"
#include "console/status_screen.h"

// Stands in for the console, keyboard and display with calls that draw nothing and report no
// input. The shared console object is the state here that a call changes: ConsoleReset replaces it
// with a default-constructed one. Calls that return a value answer at once with an empty one, so a
// caller never blocks in them.
Console console;
std::time_t lastRefreshTime;

void ConsoleStart() {}
void ConsoleStop() {}
void ConsoleReset() { console = Console{}; }
void ConsoleSetCursor(int, int) {}
void ConsoleWriteChar(uint8_t, uint8_t, int) {}
void ConsoleScrollUp(int, int, int, int, int, uint8_t) {}
void ConsoleRefresh(bool) {}
void ConsolePlainLine(std::string_view) {}
void KeyboardStart() {}
void KeyboardStop() {}
// poll() skips an entry whose descriptor is negative, so -1 can go into its list and neither fails
// nor wakes the wait.
int KeyboardFd() { return -1; }
int KeyboardWakeFd() { return -1; }
int PollKey() { return kKeyNone; }
void CheckKeyboard() {}
void InjectEscape() {}
void PutField(int, int, std::string_view, int, uint8_t) {}
void FillRect(int, int, int, int, uint8_t, uint8_t) {}
void DrawBox(int, int, int, int, std::string_view, uint8_t, uint8_t) {}
void ScrollRect(int, int, int, int, uint8_t) {}
void ShowBanner() {}
void ShowSettings() {}
void ShowErrorCheck() {}
void ShowConnectionBox() {}
void ShowConnectionLines(std::string_view, std::string_view) {}
void ShowBatchBox() {}
void ShowStatusBox() {}
void ShowTimeBox() {}
void StartBatchLine() {}
void EndBatchLine() {}
void ShowTransferHeader() {}
void ShowMessage(std::string_view) {}
void ShowRetries(unsigned) {}
void ShowBlockStatus(unsigned, unsigned) {}
std::string MakeBar(uint16_t, uint16_t, uint16_t) { return {}; }
std::string MakeLongBar(uint16_t, uint64_t, uint64_t) { return {}; }
void RefreshProgress() {}
