// The port of a run: the link held open, the driver table that every byte passes
// through, and what the port reads and reports through.  The driver makes it for
// the run; every layer above reaches the link through it.
#pragma once
#include "port/port_driver.h"
#include "port/port_link.h"

struct Settings;
struct RunState;
struct Reports;

struct Port {
    const Settings& settings;
    RunState& runState;
    const Reports& reports;
    PortDriver driver = LocalPortDriver;
    PortLink link;

    Port(const Settings& runSettings, RunState& run, const Reports& runReports)
        : settings(runSettings), runState(run), reports(runReports) {}
    Port(const Port&) = delete;
    Port& operator=(const Port&) = delete;
};

// The driver table's operations on the port that holds it.
inline void OpenPort(Port& port) { port.driver.OpenPort(port); }
inline void ClosePort(Port& port) { port.driver.ClosePort(port); }
inline void SendBytes(Port& port, uint16_t count, const uint8_t* bytes, const char* label) {
    port.driver.SendBytes(port, count, bytes, label);
}
inline bool WaitForBytes(Port& port, ReceiveBuffer& buffer, uint16_t count, uint16_t seconds) {
    return port.driver.WaitForBytes(port, buffer, count, seconds);
}
inline bool WaitForBytesTicks(Port& port, ReceiveBuffer& buffer, uint16_t count, uint32_t ticks) {
    return port.driver.WaitForBytesTicks(port, buffer, count, ticks);
}
