/*
 * Gives the frame wait's limit: a given value, even 0, wins; otherwise the defaults make 20 * (3 +
 * 2) = 100 seconds.
 */
#include "core/settings.h"

namespace tavro {

uint32_t FrameTimeoutSeconds(const Settings& s) {
    if (s.frameTimeoutGiven) return s.frameTimeoutSeconds;
    return uint32_t{s.timeoutSeconds} * (uint32_t{s.timeoutRetries} + 2);
}

}  // namespace tavro
