// The bytes the port has received and the terminal has not yet consumed.
//
// Owned by the terminal that reads it; filled only by the port driver's
// WaitForBytes, emptied only by the receive pump's ConsumeReceived.
#pragma once
#include <cstdint>

constexpr uint16_t kReceiveRoom = 1000;

struct ReceiveBuffer {
    uint8_t bytes[kReceiveRoom + 1];   // one more for the NUL after the last held byte
    uint16_t held;
    uint16_t examined;
};

