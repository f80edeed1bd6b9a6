// Placeholder definitions until the driver and configuration land.
#include <cstdarg>
#include <cstdio>
#include "app/driver.h"
#include "app/run_state.h"
#include "app/settings.h"

Settings settings;
RunState runState;
TransferJob transferJob;

void ResetSettings() { settings = Settings{}; }
// Only runState is replaced; transferJob keeps what it held.
void ResetRunState() { runState = RunState{}; }

// Throws at once: the message travels only in the exception, and runState is not touched.
void FatalError(std::string_view message) { throw FatalUnwind{std::string(message)}; }

// The result holds at most 255 characters, and vsnprintf cuts the rest.
std::string FormatMessage(const char* format, ...) {
    char area[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(area, sizeof area, format, args);
    va_end(args);
    return area;
}

int RunProgram(int, char**) { return 1; }
