// Placeholder definitions until the port drivers and the clock land.
#include "port/port_driver.h"

static void NoOpen() {}
static void NoSend(uint16_t, const uint8_t*, const char*) {}
static bool NoWait(uint16_t, uint16_t) { return false; }

const PortDriver LocalPortDriver{NoOpen, NoOpen, NoSend, NoWait};
const PortDriver Int14PortDriver{NoOpen, NoOpen, NoSend, NoWait};
const PortDriver NasiPortDriver{NoOpen, NoOpen, NoSend, NoWait};
PortDriver portDriver = LocalPortDriver;

