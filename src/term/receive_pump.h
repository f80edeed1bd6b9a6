// Receive pump: bytes from the port into the host screen, one step per call.
#pragma once
#include <cstdint>

constexpr uint16_t kReceiveRoom = 1000;

struct ReceiveBuffer {
    uint8_t bytes[kReceiveRoom + 1];   // one more for the NUL after the last held byte
    uint16_t held;
    uint16_t examined;
};

extern ReceiveBuffer receiveBuffer;

struct EmulatorState {
    bool justWrapped;
    uint8_t bellCount;
    bool uploadBellSeen;
    bool xclockShown;
    bool xclockCleared;
};

extern EmulatorState emulator;

void ResetReceivePump();
bool PumpReceived(uint16_t seconds);
void ConsumeReceived(uint16_t count, const char* label);
void HandleHostChar(uint8_t c);
void DispatchEscape();
