/*
 * Gives each log test a temporary directory that goes away with its LogScratch, a fixed calendar
 * in UTC, and files read back byte for byte.
 */
#include "log_test_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/test_run.h"

LogScratch::LogScratch() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavro-log-XXXXXX").string();
    // mkdtemp replaces the X's in place, so pattern must be a writable string.
    dir = mkdtemp(pattern.data());
}

LogScratch::~LogScratch() { std::filesystem::remove_all(dir); }

void UseFixedCalendar(TestRun& run, std::time_t& now) {
    setenv("TZ", "UTC", 1);
    tzset();
    now = kFixedCalendar;
    run.simulatedClock.fixedCalendar = &now;
}

std::string ReadWholeFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str();
}
