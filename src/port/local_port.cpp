// The LOCAL driver: a serial device of this machine, raw, with XON/XOFF both
// ways, the modem lines up, and rate and format set only when asked for.
#include <termios.h>

#include <string>

#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"
#include "core/trace.h"
#include "port/port_driver.h"
#include "port/port.h"
#include "port/port_wait.h"
#include "port/serial_line.h"

namespace tavro {

namespace {

// Standard resources of the PC serial ports, shown on the CONNECTION line.
struct UartResources {
    uint16_t address;
    uint8_t irq;
    uint16_t ps2Address;
    uint8_t ps2Irq;
};

// The row number is the PORT= number, 0 to 8, so the rows must stay in order. The ps2 columns
// differ from the third port on: port 3 is 3E8 with interrupt 4, or 3220 with interrupt 3.
constexpr UartResources kUartResources[] = {
    {0x000, 0, 0x000, 0},  // no port given
    {0x3F8, 4, 0x3F8, 4}, {0x2F8, 3, 0x2F8, 3}, {0x3E8, 4, 0x3220, 3}, {0x2E8, 3, 0x3228, 3},
    {0x3F8, 4, 0x4220, 3}, {0x3F8, 4, 0x4228, 3}, {0x3F8, 4, 0x5220, 3}, {0x3F8, 4, 0x5228, 3},
};

// Rates: the BAUD= divisor of a 115200 bit/s clock, the device speed, the text
// shown.  Rows with divisor 0 cannot be asked for, but a device may be left so.
struct RateRow {
    uint16_t divisor;
    speed_t speed;
    const char* text;
};

constexpr RateRow kRates[] = {
    {96, B1200, "1200"},   {48, B2400, "2400"},     {24, B4800, "4800"},     {12, B9600, "9600"},
    {6, B19200, "19200"},  {3, B38400, "38400"},    {2, B57600, "57600"},    {1, B115200, "115200"},
    {0, B300, "300"},      {0, B600, "600"},        {0, B230400, "230400"},  {0, B460800, "460800"},
    {0, B921600, "921600"},
};

// Format codes of BITS=, their termios bits and their CONNECTION characters.
struct FormatRow {
    uint16_t code;
    tcflag_t bits;
    char shown;
};

constexpr FormatRow kDataBits[] = {{0, CS5, '5'}, {1, CS6, '6'}, {2, CS7, '7'}, {3, CS8, '8'}};
// CMSPAR makes the parity bit constant, and PARODD then picks mark over space, so the three bits
// have to be compared together.
constexpr FormatRow kParities[] = {{0, 0, 'N'},
                                   {1, PARENB | PARODD, 'O'},
                                   {2, PARENB, 'E'},
                                   {3, PARENB | CMSPAR | PARODD, 'M'},
                                   {4, PARENB | CMSPAR, 'S'}};
constexpr FormatRow kStopBits[] = {{0, 0, '1'}, {1, CSTOPB, '2'}};
constexpr tcflag_t kParityMask = PARENB | PARODD | CMSPAR;

template <size_t N>
const FormatRow* RowForCode(const FormatRow (&rows)[N], uint16_t code) {
    for (const FormatRow& row : rows)
        if (row.code == code) return &row;
    return nullptr;
}

template <size_t N>
char ShownFor(const FormatRow (&rows)[N], tcflag_t bits) {
    // The match is exact, so the caller must mask the bits down to the table's own field first.
    // CSIZE holds a number rather than separate flags, and testing single bits would confuse CS8
    // with CS6 or CS7.
    for (const FormatRow& row : rows)
        if (bits == row.bits) return row.shown;
    return '?';
}

// Odd and stick bits mean nothing while parity is off.
tcflag_t ParityBits(const termios& t) { return t.c_cflag & PARENB ? t.c_cflag & kParityMask : 0; }

// Divisor 0 is ruled out because it marks rows for display only; without the test it would find
// the 300 bit/s row. A divisor of 12 finds 9600, one of 5 finds nothing.
const RateRow* RateForDivisor(uint16_t divisor) {
    for (const RateRow& row : kRates)
        if (row.divisor == divisor && divisor != 0) return &row;
    return nullptr;
}

// Only the output speed is looked up; a speed with no row gives "?".
const char* RateText(const termios& t) {
    for (const RateRow& row : kRates)
        if (row.speed == cfgetospeed(&t)) return row.text;
    return "?";
}

// The settings of the line, each with the message for a device that refuses it.
bool Always(const Settings&) { return true; }
bool BaudGiven(const Settings& settings) { return settings.baudGiven; }
bool BitsGiven(const Settings& settings) { return settings.bitsGiven; }

// With HUPCL set, the last close of the device would drop the modem lines.
void KeepModemLinesOnClose(termios& t, const Settings&) { t.c_cflag &= ~HUPCL; }
bool ModemLinesKept(const termios& t, const Settings&) { return !(t.c_cflag & HUPCL); }
// IXANY has to go as well: with it, any received byte would restart output that the other side had
// stopped with XOFF.
void ObeyRemoteXon(termios& t, const Settings&) { t.c_iflag = (t.c_iflag | IXON) & ~IXANY; }
bool RemoteXonOn(const termios& t, const Settings&) { return (t.c_iflag & IXON) && !(t.c_iflag & IXANY); }
void SendLocalXon(termios& t, const Settings&) { t.c_iflag |= IXOFF; }
bool LocalXonOn(const termios& t, const Settings&) { return t.c_iflag & IXOFF; }

// An unknown divisor leaves the speed untouched and relies on RateSet, which finds no row either
// and returns false.
void SetRate(termios& t, const Settings& settings) {
    if (const RateRow* rate = RateForDivisor(settings.baudDivisor)) cfsetspeed(&t, rate->speed);
}
// Input and output speeds are both checked, because termios keeps them apart.
bool RateSet(const termios& t, const Settings& settings) {
    const RateRow* rate = RateForDivisor(settings.baudDivisor);
    return rate && cfgetospeed(&t) == rate->speed && cfgetispeed(&t) == rate->speed;
}

// The whole field is cleared before the row's bits go in, or a change from odd to even would leave
// PARODD behind. A code with no row changes nothing, and FormatSet then returns false for it.
void SetFormat(termios& t, const FormatRow* row, tcflag_t mask) {
    if (row) t.c_cflag = (t.c_cflag & ~mask) | row->bits;
}
bool FormatSet(const termios& t, const FormatRow* row, tcflag_t mask) {
    return row && (t.c_cflag & mask) == row->bits;
}

void SetParity(termios& t, const Settings& s) { SetFormat(t, RowForCode(kParities, s.parityCode), kParityMask); }
bool ParitySet(const termios& t, const Settings& s) {
    return FormatSet(t, RowForCode(kParities, s.parityCode), kParityMask);
}
void SetDataBits(termios& t, const Settings& s) { SetFormat(t, RowForCode(kDataBits, s.dataBitsCode), CSIZE); }
bool DataBitsSet(const termios& t, const Settings& s) {
    return FormatSet(t, RowForCode(kDataBits, s.dataBitsCode), CSIZE);
}
void SetStopBits(termios& t, const Settings& s) { SetFormat(t, RowForCode(kStopBits, s.stopBitsCode), CSTOPB); }
bool StopBitsSet(const termios& t, const Settings& s) {
    return FormatSet(t, RowForCode(kStopBits, s.stopBitsCode), CSTOPB);
}

// One setting of the line as a pair: Set edits a termios, Holds tells whether a termios has the
// result. The test is needed because tcsetattr may succeed when only some of the changes took.
struct LineOption {
    const char* refused;
    bool (*Wanted)(const Settings&);
    void (*Set)(termios&, const Settings&);
    bool (*Holds)(const termios&, const Settings&);
    bool bytesOnly;   // means nothing on a pseudo-terminal, which has no bit format
};

// OpenLocalLine applies these from top to bottom, and a refusal ends the run with that row's
// message, so the order decides which message the user sees. From the second row on, ComPortSteps
// keeps the same order and messages. The stop bits row is not bytesOnly, so its refusal ends the
// run on a pseudo-terminal too.
constexpr LineOption kLineOptions[] = {
    {"Can't set DTR on exit.", Always, KeepModemLinesOnClose, ModemLinesKept, false},
    {"Can't set remote XON/XOFF flow control.", Always, ObeyRemoteXon, RemoteXonOn, false},
    {"Can't set local XON/XOFF flow control.", Always, SendLocalXon, LocalXonOn, false},
    {"Can't set baud rate.", BaudGiven, SetRate, RateSet, false},
    {"Can't set parity.", BitsGiven, SetParity, ParitySet, true},
    {"Can't set data bits.", BitsGiven, SetDataBits, DataBitsSet, true},
    {"Can't set stop bits.", BitsGiven, SetStopBits, StopBitsSet, false},
};

// A pseudo-terminal (socat, ser2net, the host simulator) passes bytes and
// ignores a bit format, so parameter files made for a real line still work.
void SetLineOption(Port& port, SerialLine& line, const LineOption& option) {
    const Settings& settings = port.settings;
    // An empty result means the device took the setting; otherwise it is the reason, noted before
    // the run ends with the option's fixed message.
    std::string refused = ChangeLine(
        line, [&](termios& t) { option.Set(t, settings); }, [&](const termios& t) { return option.Holds(t, settings); });
    if (refused.empty()) return;
    if (option.bytesOnly && IsPseudoTerminal(line)) {
        TraceNote(line.path + ": a pseudo-terminal has no data bits or parity; BITS= leaves it as it is");
        return;
    }
    NoteLinkReason(port, refused);
    FatalError(option.refused);
}

// ADR= and IRQ= where given, else the port's standard address and interrupt line.
void TakeResources(const Settings& settings, PortLink& link) {
    const UartResources& standard = kUartResources[settings.portNumber];
    // An ADR= or IRQ= of 0 counts as not given. Each is chosen by itself, so a given address can
    // go with a standard interrupt.
    link.address = settings.portAddress != 0 ? settings.portAddress
                   : settings.ps2Ports       ? standard.ps2Address
                                             : standard.address;
    link.irq = settings.portIrq != 0 ? settings.portIrq : settings.ps2Ports ? standard.ps2Irq : standard.irq;
}

std::string ConnectionLine(const Settings& settings, const PortLink& link, const termios& t) {
    std::string format = FormatMessage("%s %c-%c-%c", RateText(t), ShownFor(kDataBits, t.c_cflag & CSIZE),
                                       ShownFor(kParities, ParityBits(t)), ShownFor(kStopBits, t.c_cflag & CSTOPB));
    if (!settings.device.empty()) return ConnectionText(link.line.path, format);
    // Port 2 at 9600 8-N-1 with its standard resources gives "COM2, 9600 8-N-1, 02F8 i3".
    return FormatMessage("COM%d, %s, %04X i%d", settings.portNumber, format.c_str(), link.address, link.irq);
}

uint16_t ReadStep(Port& port, uint8_t* into, uint16_t room) {
    return static_cast<uint16_t>(ReadLink(port, port.link.line.fd, into, room));
}

size_t WriteStep(Port& port, const uint8_t* bytes, size_t count) {
    return WriteLink(port, port.link.line.fd, bytes, count);
}

LinkIo Link(Port& port) {
    return {port, port.link.line.fd, ReadStep, WriteStep, SerialHeldBackReason, SerialWakeCount};
}

bool OpenLocalLine(Port& port, std::span<const LineEntry> entries) {
    const Settings& settings = port.settings;
    // With DEVICE= the connection text shows a path, so address and interrupt are worked out for
    // PORT= alone.
    if (settings.device.empty()) TakeResources(settings, port.link);
    if (!OpenFirstDevice(port, entries)) return false;
    SerialLine& line = port.link.line;
    // What close puts back keeps DTR and RTS up, like the modem lines this
    // driver raises.
    line.saved.c_cflag &= ~HUPCL;
    // Set before the options are applied, because CloseLocal does nothing without it; a close
    // after a refused option would otherwise leave the line as it was changed.
    port.runState.portOpen = true;
    MakeLineRaw(port, line);
    for (const LineOption& option : kLineOptions)
        if (option.Wanted(settings)) SetLineOption(port, line, option);
    RaiseModemLines(line);
    // CurrentSettings is asked after the last change, so the text covers a rate or format that
    // BAUD= and BITS= left alone as well as one just set.
    ReportConnection(port.reports.port, NetworkDriverFor(PortKind::Local).connectionTitle,
                                     ConnectionLine(settings, port.link, CurrentSettings(line)));
    return true;
}

void OpenLocal(Port& port) { OpenFirstEntry(port, OpenLocalLine); }

// A close without an open returns at once, and clearing portOpen makes a second close do nothing.
void CloseLocal(Port& port) {
    if (!port.runState.portOpen) return;
    CloseSerialLine(port.link.line);
    port.runState.portOpen = false;
}

void SendLocal(Port& port, uint16_t count, const uint8_t* bytes, const char* label) {
    TraceRecord(count, bytes, "SEN", label);
    SendThroughLink(Link(port), bytes, count);
}

bool WaitLocal(Port& port, ReceiveBuffer& buffer, uint16_t count, uint16_t seconds) {
    return WaitForLinkBytes(Link(port), buffer, count, seconds);
}

bool WaitLocalTicks(Port& port, ReceiveBuffer& buffer, uint16_t count, uint32_t ticks) {
    return WaitForLinkBytesTicks(Link(port), buffer, count, ticks);
}

}  // namespace

const PortDriver LocalPortDriver{OpenLocal, CloseLocal, SendLocal, WaitLocal, WaitLocalTicks, nullptr, OpenLocalLine};

}  // namespace tavro
