// The least telnet a circuit needs: every option the peer offers or asks for
// is refused, commands are taken out of what is received, and data bytes pass
// unchanged (0xFF, which telnet doubles, is undoubled on receive and doubled
// on send).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

enum class TelnetPhase : uint8_t { Data, Command, Option, Subnegotiation, SubnegotiationCommand };

struct TelnetState {
    TelnetPhase phase = TelnetPhase::Data;
    uint8_t verb = 0;   // DO, DONT, WILL or WONT awaiting its option byte
};

// Takes the data bytes out of `count` received bytes into `data` (room for
// `count`), in place if `data` is `received`; returns how many.  The refusals
// to send back are appended to `replies`.  A command split between two reads
// is carried in `state`.
size_t TelnetReceive(TelnetState& state, const uint8_t* received, size_t count, uint8_t* data,
                     std::string& replies);

// The bytes to put on the wire for `count` data bytes.
std::string TelnetEncode(const uint8_t* data, size_t count);
