// Placeholder definitions until the terminal emulation lands.
#include "term/host_screen.h"
#include "term/receive_pump.h"

// Only ResetHostScreen touches these globals, by assigning a fresh HostScreen; the other functions
// leave them as they are. PumpReceived reports false whatever it is asked, so waiting for true
// would not end.
HostScreen hostScreen;
ReceiveBuffer receiveBuffer;
EmulatorState emulator;

void ResetHostScreen() { hostScreen = HostScreen{}; }
void MoveCursor(int16_t, int16_t) {}
void ClearScreen() {}
void ClearToEndOfScreen() {}
void ClearToStartOfScreen() {}
void ClearToEndOfLine() {}
void WriteAtCursor(uint8_t) {}
void StartMirror() {}
void StopMirror() {}
void ResetReceivePump() {}
bool PumpReceived(uint16_t) { return false; }
void ConsumeReceived(uint16_t, const char*) {}
void HandleHostChar(uint8_t) {}
void DispatchEscape() {}
