// A scratch directory per test and a fixed calendar time (local time is UTC).
#pragma once
#include <ctime>
#include <filesystem>
#include <string>

struct TestRun;

struct LogScratch {
    LogScratch();
    ~LogScratch();
    std::filesystem::path dir;
    std::string Path(const char* name) const { return (dir / name).string(); }
};

// 06/30/94 14:02:51
constexpr std::time_t kFixedCalendar = 772984971;
// The run's calendar stands at `now`, set to kFixedCalendar, and moves with it.
void UseFixedCalendar(TestRun& run, std::time_t& now);
std::string ReadWholeFile(const std::string& path);
