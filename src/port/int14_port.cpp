// The INT14 driver: the same device as LOCAL, taken as the system left it
// (rate, format and flow control untouched), one byte a read step, and never
// counted as open, so the run's end sends no postamble and closes nothing.
#include <string>

#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/trace.h"
#include "port/port_driver.h"
#include "port/port_link.h"
#include "port/port_wait.h"
#include "port/serial_line.h"

namespace {

uint16_t ReadStep(uint8_t* into, uint16_t) { return static_cast<uint16_t>(ReadLink(portLink.line.fd, into, 1)); }

size_t WriteStep(const uint8_t* bytes, size_t count) { return WriteLink(portLink.line.fd, bytes, count); }

LinkIo Link() { return {portLink.line.fd, ReadStep, WriteStep, SerialHeldBackReason}; }

std::string PortName() {
    if (!settings.device.empty()) return DeviceShortName(settings.device);
    return FormatMessage("COM%d", settings.portNumber);
}

void OpenInt14() {
    OpenSerialLine(portLink.line, SerialDevicePath());
    MakeLineRaw(portLink.line);
    portReport.ShowConnection(NetworkDriverFor(PortKind::Int14).connectionTitle, PortName());
}

void CloseInt14() {}

void SendInt14(uint16_t count, const uint8_t* bytes, const char* label) {
    TraceRecord(count, bytes, "SEN", label);
    SendThroughLink(Link(), bytes, count);
}

bool WaitInt14(uint16_t count, uint16_t seconds) { return WaitForLinkBytes(Link(), count, seconds); }

}  // namespace

const PortDriver Int14PortDriver{OpenInt14, CloseInt14, SendInt14, WaitInt14};
