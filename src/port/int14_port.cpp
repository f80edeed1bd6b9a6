// The INT14 driver: the same device as LOCAL, taken as the system left it
// (rate, format and flow control untouched), one byte a read step, and never
// counted as open, so the run's end sends no postamble and closes nothing.
#include <string>

#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/trace.h"
#include "port/port_driver.h"
#include "port/port.h"
#include "port/port_wait.h"
#include "port/serial_line.h"

namespace tavro {

namespace {

uint16_t ReadStep(Port& port, uint8_t* into, uint16_t) {
    return static_cast<uint16_t>(ReadLink(port, port.link.line.fd, into, 1));
}

size_t WriteStep(Port& port, const uint8_t* bytes, size_t count) {
    return WriteLink(port, port.link.line.fd, bytes, count);
}

// A byte a read step: there is nothing to gather.
LinkIo Link(Port& port) { return {port, port.link.line.fd, ReadStep, WriteStep, SerialHeldBackReason, nullptr}; }

std::string PortName(const Settings& settings, const SerialLine& line) {
    if (!settings.device.empty()) return ConnectionText(line.path);
    return FormatMessage("COM%d", settings.portNumber);
}

bool OpenInt14Line(Port& port, std::span<const LineEntry> entries) {
    if (!OpenFirstDevice(port, entries)) return false;
    MakeLineRaw(port, port.link.line);
    ReportConnection(port.reports.port, NetworkDriverFor(PortKind::Int14).connectionTitle,
                     PortName(port.settings, port.link.line));
    return true;
}

void OpenInt14(Port& port) { OpenFirstEntry(port, OpenInt14Line); }

void CloseInt14(Port&) {}

void SendInt14(Port& port, uint16_t count, const uint8_t* bytes, const char* label) {
    TraceRecord(count, bytes, "SEN", label);
    SendThroughLink(Link(port), bytes, count);
}

bool WaitInt14(Port& port, ReceiveBuffer& buffer, uint16_t count, uint16_t seconds) {
    return WaitForLinkBytes(Link(port), buffer, count, seconds);
}

bool WaitInt14Ticks(Port& port, ReceiveBuffer& buffer, uint16_t count, uint32_t ticks) {
    return WaitForLinkBytesTicks(Link(port), buffer, count, ticks);
}

}  // namespace

const PortDriver Int14PortDriver{OpenInt14, CloseInt14, SendInt14, WaitInt14, WaitInt14Ticks, nullptr, OpenInt14Line};

}  // namespace tavro
