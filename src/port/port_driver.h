// The port driver table: the four operations through which every byte passes.
#pragma once
#include <cstdint>

enum class PortKind : uint8_t;
struct KeySequence;

struct PortDriver {
    void (*OpenPort)();
    void (*ClosePort)();
    void (*SendBytes)(uint16_t count, const uint8_t* bytes, const char* label);
    bool (*WaitForBytes)(uint16_t count, uint16_t seconds);
};

extern PortDriver portDriver;

extern const PortDriver LocalPortDriver;
extern const PortDriver Int14PortDriver;
extern const PortDriver NasiPortDriver;

// One SendBytes a byte under the label, with a gap of four ticks after each:
// keys and replies go at the pace at which the converter takes in typing.
void SendBytewise(const uint8_t* bytes, uint16_t count, const char* label);
void SendKeyBytewise(const KeySequence& key, const char* label);

// The driver for a NETWORK= choice.
const PortDriver& PortDriverFor(PortKind kind);
// Fills the table with the driver that settings.portKind names: the choice of
// the last NETWORK= read takes effect here, just before the port is opened.
void SelectPortDriver();
