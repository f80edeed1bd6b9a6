#include "log_test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/tick_clock.h"

std::time_t fixedNow;

LogScratch::LogScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro-log-XXXXXX").string();
    dir = mkdtemp(pattern.data());
}

LogScratch::~LogScratch() { std::filesystem::remove_all(dir); }

void UseFixedCalendar() {
    setenv("TZ", "UTC", 1);
    tzset();
    fixedNow = kFixedCalendar;
    tickClock.CalendarSeconds = [] { return fixedNow; };
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}
