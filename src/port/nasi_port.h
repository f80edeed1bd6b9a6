// The NASI/NCSI driver: virtual circuits 0 to 8, named by DEVICE= as a comma-
// separated list of host:port (raw TCP) or telnet:host:port; the first one that
// connects within 5 seconds is taken for the run.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr size_t kNasiBlock = 400;    // the most one send or receive request moves
constexpr int kNasiCircuits = 9;

// One send-block request on the open circuit: offers at most kNasiBlock of the
// bytes and returns how many the circuit took.
struct Port;

size_t NasiSendBlock(Port& port, const uint8_t* bytes, size_t count);
