// A NASI/NCSI circuit on trial, between its connection and its being taken.  A
// terminal server whose port is busy (ser2net's "Port already in use", a device
// it cannot open) accepts the connection, says why and closes at once, so a
// circuit is taken only once it has stayed open for about half a second, or
// sooner when its server has answered a COM-PORT request.  Over telnet the trial
// offers COM-PORT and, when the server agrees, asks it for the settings of
// com_port.h one after another.  Whatever the converter sends meanwhile is kept
// in the link's heard-ahead store for the terminal.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "port/com_port.h"

namespace tavro {

struct Port;
struct PortLink;

struct ComPortResult {
    ComPortStep step;
    bool answered;
    uint32_t value;
};

// "" when the circuit is taken, else why it was passed over ("busy: the server
// closed it at once, saying ...").  `results` gets the server's COM-PORT answers.
std::string TryCircuit(Port& port, const std::string& name, std::vector<ComPortResult>& results);

// What the server's answers mean for the run: a setting it rejects outright (no
// answer, or none of its values) ends the run with the LOCAL driver's message for
// a device that refuses it; a value it keeps otherwise is noted and shown.
void JudgeServerPort(Port& port, const std::string& name, const std::vector<ComPortResult>& results);
// Why a telnet circuit's server port was left as it is, in the trace.
void NoteComPortUnused(const std::string& name, ComPortStage stage);
// The CONNECTION line's detail: the server port's answers, else the circuit number.
std::string ConnectionDetail(Port& port, const std::vector<ComPortResult>& results, int circuit);

// The heard-ahead store of the link.  TakeTelnet takes telnet out of `count`
// received bytes in place, returns the data bytes and appends what must be
// answered to `replies`; KeepHeard keeps data for the next wait for bytes.
size_t TakeTelnet(PortLink& link, uint8_t* bytes, size_t count, std::string& replies);
void KeepHeard(PortLink& link, const uint8_t* data, size_t count);
bool HeardAheadFull(const PortLink& link);
// What one read into the store may take: a block, or less when it is nearly full.
size_t HeardAheadRoom(const PortLink& link);

}  // namespace tavro
