// JSON lines log of a session: line bytes both ways with their times, keys, frames, transfers,
// faults and a closing summary. Silent while no log file is open. Several lines may write to
// one file: each record goes out with one stdio call, which the stream locks, and names its
// line when the simulator serves more than one.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

namespace hostsim {

// Seconds on the monotonic clock.
double NowSeconds();

// A line's handle on the log. The file belongs to whoever opened it (OpenLog, CloseLog); the
// lines hold copies of the handle with their own line number.
struct SimLog {
    std::FILE* file = nullptr;
    double start = 0;
    int line = 0;  // named in every record when above 0
};

bool OpenLog(SimLog& log, const std::string& path);
void CloseLog(SimLog& log);

// One record under construction: {"t":..,"ev":"name", ...}.
struct LogRecord {
    std::FILE* file = nullptr;
    std::string text;
};

LogRecord BeginRecord(const SimLog& log, std::string_view event);
void AddText(LogRecord& record, std::string_view key, std::string_view value);
void AddNumber(LogRecord& record, std::string_view key, double value);
void AddCount(LogRecord& record, std::string_view key, unsigned long long value);
void AddHex(LogRecord& record, std::string_view key, std::string_view bytes);
void WriteRecord(LogRecord& record);

bool LogEnabled(const SimLog& log);
// How the line's messages on stderr begin: "hostsim: ", or "hostsim: line 2: " when the
// simulator serves several lines.
std::string MessagePrefix(const SimLog& log);
void LogBytes(const SimLog& log, std::string_view event, std::string_view bytes);
void LogKey(const SimLog& log, std::string_view key);
void LogFault(const SimLog& log, std::string_view kind);

}  // namespace hostsim
