// The port driver table: the operations through which every byte passes.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "port/line_entries.h"

namespace tavro {

enum class PortKind : uint8_t;
struct KeySequence;
struct Port;
struct ReceiveBuffer;

// WaitForBytes makes sure the caller's buffer holds at least `count` bytes,
// waiting at most `seconds`: the port hands what it receives to whoever reads it.
// WaitForBytesTicks is the same wait counted in ticks, for the frame wait's
// shorter looks at a line that has gone quiet.
struct PortDriver {
    void (*OpenPort)(Port& port);
    void (*ClosePort)(Port& port);
    void (*SendBytes)(Port& port, uint16_t count, const uint8_t* bytes, const char* label);
    bool (*WaitForBytes)(Port& port, ReceiveBuffer& buffer, uint16_t count, uint16_t seconds);
    bool (*WaitForBytesTicks)(Port& port, ReceiveBuffer& buffer, uint16_t count, uint32_t ticks);
    void* context = nullptr;   // what a driver that is not a link works on (a test's script)
    // One line of several from the entries it may take (port.h, OpenLine); a test
    // double that only ever opens a run of one line leaves it empty.
    bool (*OpenLine)(Port& port, std::span<const LineEntry> entries) = nullptr;
};

extern const PortDriver LocalPortDriver;
extern const PortDriver Int14PortDriver;
extern const PortDriver NasiPortDriver;

// One SendBytes a byte under the label, with a gap of four ticks after each:
// keys and replies go at the pace at which the converter takes in typing.  Once
// the link is lost, one trace note says what was not sent, and no gap is kept.
void SendBytewise(Port& port, const uint8_t* bytes, uint16_t count, const char* label);
void SendKeyBytewise(Port& port, const KeySequence& key, const char* label);

// The link drivers that NETWORK= chooses from, one row each.
struct NetworkDriver {
    PortKind kind;
    char letter;                   // the first letter, upper-cased, of a NETWORK= value that
                                   // chooses it; a value of any other letter changes nothing
    const PortDriver* driver;
    const char* connectionTitle;   // the first line of the CONNECTION box
};

std::span<const NetworkDriver> NetworkDrivers();
// The row a NETWORK= value chooses, or nullptr when it chooses none.
const NetworkDriver* NetworkDriverChosenBy(std::string_view value);
// The row of a kind (every kind has one).
const NetworkDriver& NetworkDriverFor(PortKind kind);
// A line of the CONNECTION box for what DEVICE= named: the device's path or the
// circuit that answered, then, after a comma, the detail when there is one.  A
// name too long for the box gives up its beginning to "...", so that its end,
// where device and circuit names differ, and the detail stay in view.
std::string ConnectionText(std::string_view name, std::string_view detail = {});
// The same for a circuit ("telnet:host:port" or "host:port"): a name too long
// gives up the middle of its host, so that its kind and its port stay in view.
std::string CircuitConnectionText(std::string_view name, std::string_view detail);
// Lets `ticks` pass: a telnet circuit is heard meanwhile, so that its server's
// negotiations are answered at once; on any other link the time just passes.
void HearLink(Port& port, uint16_t ticks);
// The OpenPort of every driver: its OpenLine over all of DEVICE='s entries; when
// none opens, the run ends with the message the driver gave for that.
void OpenFirstEntry(Port& port, bool (*openLine)(Port& port, std::span<const LineEntry> entries));
// Begins an opening: port.opening forgets the last one.
void StartOpening(Port& port);
// Keeps why an entry failed in port.opening; the first failure's message is what
// a run of one line ends with unless the driver says otherwise.
void KeepEntryFailure(Port& port, const LineEntry& entry, std::string message, std::vector<std::string> reasons);
// The reasons of the entries that failed, for the trace and stderr: noted once
// the opening has found its line or given up, as a single line always noted them.
void NoteOpeningReasons(Port& port);
// Fills the port's table with the driver that settings.portKind names: the choice
// of the last NETWORK= read takes effect here, just before the port is opened.
void SelectPortDriver(Port& port);

}  // namespace tavro
