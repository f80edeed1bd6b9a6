#include "core/settings.h"

Settings settings;

void ResetSettings() { settings = Settings{}; }

uint32_t FrameTimeoutSeconds(const Settings& s) {
    if (s.frameTimeoutGiven) return s.frameTimeoutSeconds;
    return uint32_t{s.timeoutSeconds} * (uint32_t{s.timeoutRetries} + 2);
}
