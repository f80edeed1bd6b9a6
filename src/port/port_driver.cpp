#include "port/port_driver.h"

#include <unistd.h>

#include "core/run_state.h"
#include "core/settings.h"
#include "core/tick_clock.h"
#include "port/port_link.h"
#include "port/receive_buffer.h"

PortDriver portDriver = LocalPortDriver;
PortLink portLink;
ReceiveBuffer receiveBuffer;

namespace {

constexpr NetworkDriver kNetworkDrivers[] = {
    {PortKind::Local, 0, &LocalPortDriver, "Using LOCAL port"},
    {PortKind::Int14, 'I', &Int14PortDriver, "Using INT14 redirection"},
    {PortKind::Nasi, 'N', &NasiPortDriver, "Using NASI/NCSI redirection"},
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

std::span<const NetworkDriver> NetworkDrivers() { return kNetworkDrivers; }

const NetworkDriver& NetworkDriverFor(PortKind kind) {
    for (const NetworkDriver& network : kNetworkDrivers)
        if (network.kind == kind) return network;
    return kNetworkDrivers[0];
}

void SelectPortDriver() { portDriver = *NetworkDriverFor(settings.portKind).driver; }

void ResetPortLink() {
    CloseSerialLine(portLink.line);
    if (portLink.circuitFd >= 0) close(portLink.circuitFd);
    portLink = PortLink{};
}

void NoteLinkReason(const std::string& text) { NoteSystemReason(text); }
