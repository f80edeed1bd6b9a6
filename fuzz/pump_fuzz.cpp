// libFuzzer entry point: random bytes through the receive pump of each terminal type.
#include "pump_harness.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pump_harness::Run(data, size);
    return 0;
}
