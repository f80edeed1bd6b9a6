// A scratch directory per test and a fixed calendar time (local time is UTC).
#pragma once
#include <ctime>
#include <filesystem>
#include <string>

struct LogScratch {
    LogScratch();
    ~LogScratch();
    std::filesystem::path dir;
    std::string Path(const char* name) const { return (dir / name).string(); }
};

// 06/30/94 14:02:51
constexpr std::time_t kFixedCalendar = 772984971;
extern std::time_t fixedNow;
void UseFixedCalendar();
std::string ReadWholeFile(const std::string& path);
