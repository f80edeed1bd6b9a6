/*
 * Turns the run's settings into an ordered list of COM-PORT requests, and the server's answers
 * back into text for the trace and the CONNECTION box. The requests carry RFC 2217 values rather
 * than the codes of BAUD= and BITS=, and the text functions read those same values. Nothing here
 * sends a request or keeps state between calls.
 */
#include "port/com_port.h"

#include "core/run_state.h"
#include "core/settings.h"

namespace tavro {

namespace {

// COM-PORT values of the settings the LOCAL driver makes.
constexpr uint32_t kXonXoffOutbound = 2;   // the server's port stops sending on the converter's XOFF
constexpr uint32_t kXonXoffInbound = 15;   // and sends XOFF itself when it can take no more
constexpr uint32_t kAsk = 0;

// RFC 2217 parity values by BITS= parity code (none, odd, even, mark, space).
constexpr uint32_t kParityValues[] = {1, 2, 3, 4, 5};
// Both this table and kParityShown are indexed by the RFC 2217 value less one, so 3 gives "even"
// and 'E'; their order must match.
constexpr const char* kParityNames[] = {"none", "odd", "even", "mark", "space"};
constexpr char kParityShown[] = "NOEMS";

// Values without a name here give nullptr, which sends ComPortValueText on to the plain number.
const char* ControlName(uint32_t value) {
    switch (value) {
        case 1: return "no flow control";
        case 2: return "XON/XOFF";
        case 3: return "hardware flow control";
        case 14: return "no inbound flow control";
        case 15: return "inbound XON/XOFF";
        case 16: return "inbound hardware flow control";
        default: return nullptr;
    }
}

}  // namespace

// A baud rate or format that was not given becomes kAsk with no refusal message, which makes it a
// question. A divisor of 12 asks for 115200 / 12 = 9600; divisor 0 is tested first because it
// would divide by zero. The parity code is taken modulo 5 to stay inside its table, data code 2
// means 7 bits and others 8, and stop code 1 means two stop bits.
std::vector<ComPortStep> ComPortSteps(const Settings& settings) {
    bool baud = settings.baudGiven && settings.baudDivisor != 0;
    bool bits = settings.bitsGiven;
    return {
        {ComPortCommand::SetControl, 1, kXonXoffOutbound, "outbound flow control",
         "Can't set remote XON/XOFF flow control."},
        {ComPortCommand::SetControl, 1, kXonXoffInbound, "inbound flow control", "Can't set local XON/XOFF flow control."},
        {ComPortCommand::SetBaudRate, 4, baud ? 115200u / settings.baudDivisor : kAsk, "baud rate",
         baud ? "Can't set baud rate." : nullptr},
        {ComPortCommand::SetParity, 1, bits ? kParityValues[settings.parityCode % 5] : kAsk, "parity",
         bits ? "Can't set parity." : nullptr},
        {ComPortCommand::SetDataSize, 1, bits ? (settings.dataBitsCode == 2 ? 7u : 8u) : kAsk, "data size",
         bits ? "Can't set data bits." : nullptr},
        {ComPortCommand::SetStopSize, 1, bits ? (settings.stopBitsCode == 1 ? 2u : 1u) : kAsk, "stop size",
         bits ? "Can't set stop bits." : nullptr},
    };
}

std::string ComPortValueText(ComPortCommand command, uint32_t value) {
    switch (command) {
        case ComPortCommand::SetParity:
            if (value >= 1 && value <= 5) return kParityNames[value - 1];
            break;
        case ComPortCommand::SetStopSize:
            if (value == 3) return "1.5";
            break;
        case ComPortCommand::SetControl:
            if (const char* name = ControlName(value)) return name;
            break;
        default: break;
    }
    return std::to_string(value);
}

std::string ComPortLineText(const std::array<ComPortAnswer, kComPortCommands>& answers) {
    auto answer = [&](ComPortCommand command) -> const ComPortAnswer& {
        return answers[static_cast<size_t>(command)];
    };
    const ComPortAnswer& baud = answer(ComPortCommand::SetBaudRate);
    const ComPortAnswer& size = answer(ComPortCommand::SetDataSize);
    const ComPortAnswer& parity = answer(ComPortCommand::SetParity);
    const ComPortAnswer& stop = answer(ComPortCommand::SetStopSize);
    // A rate of 0 is no real rate, so it shows as "?" just like a missing answer; a missing data
    // size gives "9600 ?-N-1".
    std::string rate = baud.seen && baud.value != 0 ? std::to_string(baud.value) : "?";
    char sizeShown = size.seen && size.value >= 5 && size.value <= 8 ? static_cast<char>('0' + size.value) : '?';
    char parityShown = parity.seen && parity.value >= 1 && parity.value <= 5 ? kParityShown[parity.value - 1] : '?';
    char stopShown = stop.seen && (stop.value == 1 || stop.value == 2) ? static_cast<char>('0' + stop.value) : '?';
    return FormatMessage("%s %c-%c-%c", rate.c_str(), sizeShown, parityShown, stopShown);
}

}  // namespace tavro
