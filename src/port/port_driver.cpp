#include "port/port_driver.h"

#include <unistd.h>

#include "app/run_state.h"
#include "app/settings.h"
#include "port/port_link.h"
#include "port/tick_clock.h"

PortDriver portDriver = LocalPortDriver;
PortLink portLink;

namespace {

struct DriverChoice {
    PortKind kind;
    const PortDriver* driver;
};

constexpr DriverChoice kDrivers[] = {
    {PortKind::Local, &LocalPortDriver},
    {PortKind::Int14, &Int14PortDriver},
    {PortKind::Nasi, &NasiPortDriver},
};

constexpr uint16_t kTicksAfterKeyByte = 4;

}  // namespace

void SendBytewise(const uint8_t* bytes, uint16_t count, const char* label) {
    for (uint16_t i = 0; i < count; ++i) {
        portDriver.SendBytes(1, bytes + i, label);
        WaitTicks(kTicksAfterKeyByte);
    }
}

void SendKeyBytewise(const KeySequence& key, const char* label) { SendBytewise(key.bytes.data(), key.count, label); }

const PortDriver& PortDriverFor(PortKind kind) {
    for (const DriverChoice& choice : kDrivers)
        if (choice.kind == kind) return *choice.driver;
    return LocalPortDriver;
}

void SelectPortDriver() { portDriver = PortDriverFor(settings.portKind); }

void ResetPortLink() {
    CloseSerialLine(portLink.line);
    if (portLink.circuitFd >= 0) close(portLink.circuitFd);
    portLink = PortLink{};
}

void NoteLinkReason(const std::string& text) { NoteSystemReason(text); }
