// The least telnet a circuit needs: every option the peer offers or asks for
// is refused but COM-PORT (RFC 2217), which a circuit that wants it offers and
// accepts; commands are taken out of what is received, and data bytes pass
// unchanged (0xFF, which telnet doubles, is undoubled on receive and doubled
// on send).  The server's answers to COM-PORT requests are kept for the
// caller to read.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace tavro {

enum class TelnetPhase : uint8_t { Data, Command, Option, Subnegotiation, SubnegotiationCommand };

constexpr uint8_t kComPortOption = 44;

// The COM-PORT requests a circuit makes, by their command code; the server
// answers each with the code plus 100.
enum class ComPortCommand : uint8_t { SetBaudRate = 1, SetDataSize = 2, SetParity = 3, SetStopSize = 4, SetControl = 5 };
constexpr size_t kComPortCommands = 6;

// Where the COM-PORT option stands with the server.
enum class ComPortStage : uint8_t { Unused, Offered, Agreed, Refused };

struct ComPortAnswer {
    bool seen = false;
    uint32_t value = 0;
};

struct TelnetState {
    TelnetPhase phase = TelnetPhase::Data;
    uint8_t verb = 0;   // DO, DONT, WILL or WONT awaiting its option byte
    ComPortStage comPort = ComPortStage::Unused;
    // The subnegotiation being read: its option byte and what follows, cut at
    // the room (a longer one is no COM-PORT answer).
    std::array<uint8_t, 8> sub{};
    uint8_t subLength = 0;
    // The latest answer to each command, since the caller last cleared it.
    std::array<ComPortAnswer, kComPortCommands> answers{};
};

// Takes the data bytes out of `count` received bytes into `data` (room for
// `count`), in place if `data` is `received`; returns how many.  The answers to
// send back are appended to `replies`.  A command split between two reads is
// carried in `state`.
size_t TelnetReceive(TelnetState& state, const uint8_t* received, size_t count, uint8_t* data,
                     std::string& replies);

// The bytes to put on the wire for `count` data bytes.
std::string TelnetEncode(const uint8_t* data, size_t count);

// The offer of COM-PORT (WILL), which moves the state to Offered.
std::string OfferComPort(TelnetState& state);
// One COM-PORT request: the command with its value in `width` bytes, most
// significant first (4 for the baud rate, 1 for the others).
std::string ComPortRequest(ComPortCommand command, uint32_t value, size_t width);

}  // namespace tavro
