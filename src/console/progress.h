// Progress bars and transfer statistics.
#pragma once
#include <cstdint>
#include <ctime>
#include <string>

extern std::time_t lastRefreshTime;

std::string MakeBar(uint16_t width, uint16_t value, uint16_t maximum);
std::string MakeLongBar(uint16_t width, uint64_t value, uint64_t maximum);
void RefreshProgress();
