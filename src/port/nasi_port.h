// The NASI/NCSI driver: virtual circuits, named by DEVICE= as a comma-separated
// list of host:port (raw TCP) or telnet:host:port (0 to 8 for a run of one line,
// up to 32 for several).  The first one that connects within 5 seconds and that
// the server does not close at once (a busy port of a terminal server) is taken
// for the line; over telnet, COM-PORT (RFC
// 2217) sets the server's port as the LOCAL driver sets a device.
#pragma once
#include <cstddef>
#include <cstdint>

namespace tavro {

constexpr size_t kNasiBlock = 400;    // the most one send or receive request moves

// One send-block request on the open circuit: offers at most kNasiBlock of the
// bytes and returns how many the circuit took.
struct Port;

size_t NasiSendBlock(Port& port, const uint8_t* bytes, size_t count);

// Lets `ticks` pass while the open circuit is heard: telnet is answered as soon
// as it comes, and data are kept for the next wait for bytes.
void HearCircuitFor(Port& port, uint16_t ticks);

}  // namespace tavro
