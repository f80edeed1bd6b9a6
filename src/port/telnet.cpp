/*
 * Separates a telnet byte stream into plain data and protocol commands, and builds the outgoing
 * side. Received bytes run through a state machine whose position lives in TelnetState. Option
 * requests append their answers to a reply string that the caller has to send, and finished
 * COM-PORT subnegotiations leave their values in the state's answers. OfferComPort has to come
 * before the peer's DO, which is otherwise refused.
 */
#include "port/telnet.h"

namespace tavro {

namespace {

constexpr uint8_t kIac = 255;
constexpr uint8_t kDont = 254;
constexpr uint8_t kDo = 253;
constexpr uint8_t kWont = 252;
constexpr uint8_t kWill = 251;
constexpr uint8_t kSb = 250;
constexpr uint8_t kSe = 240;
constexpr uint8_t kAnswerOffset = 100;

void AppendCommand(std::string& replies, uint8_t verb, uint8_t option) {
    replies += {static_cast<char>(kIac), static_cast<char>(verb), static_cast<char>(option)};
}

// The answer to an option request: a refusal, or nothing for a refusal of ours
// being confirmed (answering those would loop).
uint8_t Refusal(uint8_t verb) {
    if (verb == kDo) return kWont;
    if (verb == kWill) return kDont;
    return 0;
}

// COM-PORT is ours to offer: a DO agrees (answered with WILL unless it confirms
// our offer), a DONT refuses (a WONT confirms it when we had begun to use it).
void AnswerComPort(TelnetState& state, uint8_t verb, std::string& replies) {
    bool wanted = state.comPort == ComPortStage::Offered || state.comPort == ComPortStage::Agreed;
    if (verb == kDo && wanted) {
        // A DO repeated after agreement gets no reply, so the two ends cannot keep answering each
        // other.
        if (state.comPort != ComPortStage::Offered) return;
        state.comPort = ComPortStage::Agreed;
    } else if (verb == kDont && wanted) {
        if (state.comPort == ComPortStage::Agreed) AppendCommand(replies, kWont, kComPortOption);
        state.comPort = ComPortStage::Refused;
    } else if (uint8_t answer = Refusal(verb)) {
        AppendCommand(replies, answer, kComPortOption);
    }
}

void AnswerOption(TelnetState& state, uint8_t option, std::string& replies) {
    // Only DO and DONT concern our own use of COM-PORT; a peer's WILL for it is refused like other
    // options.
    if (option == kComPortOption && (state.verb == kDo || state.verb == kDont)) return AnswerComPort(state, state.verb, replies);
    if (uint8_t answer = Refusal(state.verb)) AppendCommand(replies, answer, option);
}

// A COM-PORT answer: the option, the command plus 100, the value.
void EndSubnegotiation(TelnetState& state) {
    // Three bytes are the least that hold an option, a command and one value byte.
    if (state.subLength < 3 || state.sub[0] != kComPortOption || state.sub[1] < kAnswerOffset) return;
    size_t command = state.sub[1] - kAnswerOffset;
    if (command >= kComPortCommands) return;
    uint32_t value = 0;
    // The value arrives high byte first: 101, 0, 0, 37, 128 after the option stores 37 * 256 + 128
    // = 9600 under command 1.
    for (size_t i = 2; i < state.subLength; ++i) value = value << 8 | state.sub[i];
    state.answers[command] = {true, value};
}

void AddSubnegotiationByte(TelnetState& state, uint8_t byte) {
    // The length goes on counting past the array, up to 255, so that the end of the subnegotiation
    // can tell an overlong one from one that fits.
    if (state.subLength < state.sub.size()) state.sub[state.subLength] = byte;
    if (state.subLength < 255) ++state.subLength;
}

}  // namespace

// The phase outlasts the call, so a command split between two reads resumes where it stopped. Each
// received byte delivers at most one data byte, so `data` needs room for `count`.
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
            // Commands without an option byte end here and are dropped.
            state.phase = TelnetPhase::Data;
            if (byte == kIac) {
                data[delivered++] = kIac;
            } else if (byte >= kWill && byte <= kDont) {
                state.verb = byte;
                state.phase = TelnetPhase::Option;
            } else if (byte == kSb) {
                state.subLength = 0;
                state.phase = TelnetPhase::Subnegotiation;
            }
            break;
        case TelnetPhase::Option:
            AnswerOption(state, byte, replies);
            state.phase = TelnetPhase::Data;
            break;
        case TelnetPhase::Subnegotiation:
            if (byte == kIac) state.phase = TelnetPhase::SubnegotiationCommand;
            else AddSubnegotiationByte(state, byte);
            break;
        case TelnetPhase::SubnegotiationCommand:
            state.phase = TelnetPhase::Subnegotiation;
            if (byte == kIac) {
                AddSubnegotiationByte(state, kIac);
            } else if (byte == kSe) {
                // An overlong subnegotiation is dropped whole, since its stored bytes are cut
                // short.
                if (state.subLength <= state.sub.size()) EndSubnegotiation(state);
                state.phase = TelnetPhase::Data;
            }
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
        // A data byte of 255 is doubled so that the peer does not take it for a command: 1, 255, 2
        // goes out as 1, 255, 255, 2.
        if (data[i] == kIac) wire += static_cast<char>(kIac);
    }
    return wire;
}

std::string OfferComPort(TelnetState& state) {
    state.comPort = ComPortStage::Offered;
    std::string offer;
    AppendCommand(offer, kWill, kComPortOption);
    return offer;
}

std::string ComPortRequest(ComPortCommand command, uint32_t value, size_t width) {
    uint8_t payload[5] = {static_cast<uint8_t>(command)};
    // High byte first, with `width` at most 4: 9600 in four bytes becomes 0, 0, 37, 128.
    for (size_t i = 0; i < width; ++i) payload[1 + i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
    std::string request{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPortOption)};
    // Only the payload is escaped; the framing IACs must stay single to be read as commands.
    request += TelnetEncode(payload, 1 + width);
    request += {static_cast<char>(kIac), static_cast<char>(kSe)};
    return request;
}

}  // namespace tavro
