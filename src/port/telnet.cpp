#include "port/telnet.h"

namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;

// The answer to an option request: a refusal, or nothing for a refusal of ours
// being confirmed (answering those would loop).
uint8_t Refusal(uint8_t verb) {
    if (verb == kDo) return kWont;
    if (verb == kWill) return kDont;
    return 0;
}

}  // namespace

size_t TelnetReceive(TelnetState& state, const uint8_t* received, size_t count, uint8_t* data,
                     std::string& replies) {
    size_t delivered = 0;
    for (size_t i = 0; i < count; ++i) {
        uint8_t byte = received[i];
        switch (state.phase) {
        case TelnetPhase::Data:
            if (byte == kIac) state.phase = TelnetPhase::Command;
            else data[delivered++] = byte;
            break;
        case TelnetPhase::Command:
            state.phase = TelnetPhase::Data;
            if (byte == kIac) {
                data[delivered++] = kIac;
            } else if (byte >= kWill && byte <= kDont) {
                state.verb = byte;
                state.phase = TelnetPhase::Option;
            } else if (byte == kSb) {
                state.phase = TelnetPhase::Subnegotiation;
            }
            break;
        case TelnetPhase::Option:
            if (uint8_t answer = Refusal(state.verb))
                replies += {static_cast<char>(kIac), static_cast<char>(answer), static_cast<char>(byte)};
            state.phase = TelnetPhase::Data;
            break;
        case TelnetPhase::Subnegotiation:
            if (byte == kIac) state.phase = TelnetPhase::SubnegotiationCommand;
            break;
        case TelnetPhase::SubnegotiationCommand:
            state.phase = byte == kSe ? TelnetPhase::Data : TelnetPhase::Subnegotiation;
            break;
        }
    }
    return delivered;
}

std::string TelnetEncode(const uint8_t* data, size_t count) {
    std::string wire;
    wire.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        wire += static_cast<char>(data[i]);
        if (data[i] == kIac) wire += static_cast<char>(kIac);
    }
    return wire;
}
