// Key definitions in the printable notation (^X, <hex>, (decimal)): any text
// either gives a sequence that fits a KeySequence or ends the run through
// FatalError; reading it never goes out of bounds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "quiet_stderr.h"
#include "app/key_sequence.h"
#include "core/run_state.h"
#include "core/settings.h"

using namespace tavro;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    try {
        KeySequence key = ParseKeySequence(text, size % 3 == 0 ? 0 : 7, "ENTER=");
        if (key.count > key.bytes.size()) std::abort();
        // The notation of a plain text without ^ < ( stands for itself.
        if (text.find_first_of("^<(") == std::string_view::npos && key.count != size) std::abort();
    } catch (const FatalUnwind&) {
    }
    return 0;
}
