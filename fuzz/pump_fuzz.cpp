// libFuzzer entry point: random bytes through the receive pump of each terminal type.
#include "core/reports.h"
#include "pump_harness.h"

using namespace tavro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    SimulatedClock clock;
    Console console;
    Run run(console, kSilentReports, clock.table);
    pump_harness::Pump(run, clock, data, size);
    return 0;
}
