// What a telnet circuit asks of the server's serial port over COM-PORT
// (RFC 2217): the same settings, in the same order, as the LOCAL driver makes
// on a device: XON/XOFF both ways, then the speed when BAUD= was given and the
// format when BITS= was, each of the others only asked for, so that the
// CONNECTION box shows what the server's port runs with.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "port/telnet.h"

namespace tavro {

struct Settings;

struct ComPortStep {
    ComPortCommand command;
    uint8_t width;           // bytes of the value: 4 for the baud rate, 1 for the others
    uint32_t value;          // what is asked for; 0 asks what the port has
    const char* what;        // the setting, in the trace's words
    const char* refused;     // the message when the server rejects the setting; nullptr for a question
};

std::vector<ComPortStep> ComPortSteps(const Settings& settings);

// A value of a command as the trace shows it: "9600", "7", "even", "XON/XOFF".
std::string ComPortValueText(ComPortCommand command, uint32_t value);

// The server's port as the CONNECTION box shows it, from its answers: "9600 8-N-1",
// with "?" for what it did not say.
std::string ComPortLineText(const std::array<ComPortAnswer, kComPortCommands>& answers);

}  // namespace tavro
