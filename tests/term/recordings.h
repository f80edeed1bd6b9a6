// What tavro-hostsim sends as the converter of each terminal type in one short
// upload, recorded by fixtures/capture.sh: a line of hexadecimal for each write
// of the simulator, a burst of the conversation.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "term/terminal_types.h"

using namespace tavro;

struct Recording {
    const char* file;
    uint8_t type;
};

inline constexpr Recording kRecordings[] = {
    {"vt100.hex", kVt100}, {"ansi.hex", kAnsi}, {"ftterm.hex", kFtterm}, {"tv950.hex", kTv950}, {"hydra.hex", kHydra},
};

inline std::vector<std::string> RecordedBursts(const char* file) {
    std::ifstream in(std::string(TERM_FIXTURES) + "/" + file);
    std::vector<std::string> bursts;
    for (std::string line; std::getline(in, line);) {
        std::string burst;
        for (size_t i = 0; i + 1 < line.size(); i += 2) burst += static_cast<char>(std::stoi(line.substr(i, 2), nullptr, 16));
        bursts.push_back(burst);
    }
    EXPECT_FALSE(bursts.empty()) << file;
    return bursts;
}

inline std::string Recorded(const char* file) {
    std::string all;
    for (const std::string& burst : RecordedBursts(file)) all += burst;
    return all;
}
