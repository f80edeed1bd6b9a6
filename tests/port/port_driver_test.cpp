// The driver table: the choice of NETWORK= fills all four places at once.
#include <gtest/gtest.h>

#include "app/settings.h"
#include "port/port_driver.h"
#include "support/scripted_port.h"

namespace {

bool SameDriver(const PortDriver& a, const PortDriver& b) {
    return a.OpenPort == b.OpenPort && a.ClosePort == b.ClosePort && a.SendBytes == b.SendBytes &&
           a.WaitForBytes == b.WaitForBytes;
}

TEST(PortDriverTable, SelectionFillsEveryPlaceWithTheChosenDriver) {
    struct Case {
        PortKind kind;
        const PortDriver* driver;
    };
    const Case cases[] = {{PortKind::Local, &LocalPortDriver},
                          {PortKind::Int14, &Int14PortDriver},
                          {PortKind::Nasi, &NasiPortDriver}};
    for (const Case& c : cases) {
        ResetRunForTest();   // the scripted port is in the table now
        settings.portKind = c.kind;
        SelectPortDriver();
        EXPECT_TRUE(SameDriver(portDriver, *c.driver)) << static_cast<int>(c.kind);
    }
    EXPECT_FALSE(SameDriver(LocalPortDriver, Int14PortDriver));
    EXPECT_FALSE(SameDriver(Int14PortDriver, NasiPortDriver));
}

}  // namespace
