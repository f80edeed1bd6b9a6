// What a step that may end the run ended it with.
#pragma once
#include <functional>
#include <string>

#include "core/run_state.h"

using namespace tavro;

// The message of the FatalError that `step` raised, or "" when it returned.
inline std::string FatalMessageOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const FatalUnwind& unwind) {
        return unwind.message;
    }
    return "";
}
