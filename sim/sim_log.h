// JSON lines log of a session: line bytes both ways with their times, keys, frames, transfers,
// faults and a closing summary. Silent while no log file is open.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace hostsim {

// Seconds on the monotonic clock.
double NowSeconds();

struct SimLog {
    std::FILE* file = nullptr;
    double start = 0;
};

extern SimLog g_log;

bool OpenLog(const std::string& path);
void CloseLog();

// One record under construction: {"t":..,"ev":"name", ...}.
struct LogRecord {
    std::string text;
};

LogRecord BeginRecord(std::string_view event);
void AddText(LogRecord& record, std::string_view key, std::string_view value);
void AddNumber(LogRecord& record, std::string_view key, double value);
void AddCount(LogRecord& record, std::string_view key, unsigned long long value);
void AddHex(LogRecord& record, std::string_view key, std::string_view bytes);
void WriteRecord(LogRecord& record);

bool LogEnabled();
void LogBytes(std::string_view event, std::string_view bytes);
void LogKey(std::string_view key);
void LogFault(std::string_view kind);

}  // namespace hostsim
