// Parameter-file lines and command-line keyword texts: each line of the input
// goes through ApplyKeywordLine, as from a parameter file (line numbers from 1)
// or, when the first byte is odd, as "/" arguments of the command line.
// A bad line ends the run through FatalError; anything else must leave the
// settings within their limits.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quiet_stderr.h"
#include "app/keywords.h"
#include "app/run.h"
#include "console/console.h"
#include "core/reports.h"
#include "core/run_state.h"
#include "core/settings.h"

using namespace tavro;

namespace {

void CheckLimits(const Settings& settings) {
    if (settings.pacing < 1 || settings.pacing > 2000) std::abort();
    if (settings.blockSize < 200 || settings.blockSize > 1914) std::abort();
    if (settings.frameDelay > 50) std::abort();
    if (settings.timeoutSeconds < 5 || settings.timeoutSeconds > 150) std::abort();
    if (settings.timeoutRetries < 1 || settings.timeoutRetries > 10) std::abort();
    if (settings.errorCheck > kCrc) std::abort();
    if (settings.termType > 5) std::abort();   // 0 is AUTO
    if (settings.xclockEnabled && settings.xclockCell >= 2000) std::abort();
    if (settings.completionCount < 0 || settings.completionCount > kMaxCompletionStrings) std::abort();
    if (settings.crlfStrip && (settings.crlfStripColumn < 20 || settings.crlfStripColumn > 200)) std::abort();
    if (settings.enterKey.count == 0 || settings.rightKey.count == 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    Console console;
    Run run(console, kSilentReports);
    // VIDEO= redraws the banner on the input's own console.
    ConsoleReset(console);
    const bool commandLine = (data[0] & 1) != 0;
    std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    const KeywordTarget target{run.settings, run.terminal, run.runState, run.console};
    int lineNumber = 0;
    try {
        while (!text.empty()) {
            size_t end = text.find('\n');
            std::string_view line = text.substr(0, end);
            ++lineNumber;
            ApplyKeywordLine(target, line, false, commandLine ? 0 : lineNumber);
            ApplyKeywordLine(target, line, true, commandLine ? 0 : lineNumber);
            if (end == std::string_view::npos) break;
            text.remove_prefix(end + 1);
        }
    } catch (const FatalUnwind&) {
        return 0;
    }
    CheckLimits(run.settings);
    return 0;
}
