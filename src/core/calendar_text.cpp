/*
 * Turns the clock's calendar seconds into local date and time texts of fixed form.
 */
#include "core/calendar_text.h"

#include <cstdio>
#include <ctime>

#include "core/tick_clock.h"

namespace tavro {

CalendarText CalendarNow(const TickClock& clock) {
    std::time_t now = CalendarSeconds(clock);
    std::tm local{};
    localtime_r(&now, &local);
    CalendarText text{};
    // tm_mon counts from 0 and tm_year from 1900, so month 0 prints as 01 and year 124 as 24.
    std::snprintf(text.date, sizeof text.date, "%02d/%02d/%02d", local.tm_mon + 1, local.tm_mday,
                  local.tm_year % 100);
    std::snprintf(text.time, sizeof text.time, "%02d:%02d:%02d", local.tm_hour, local.tm_min,
                  local.tm_sec);
    return text;
}

}  // namespace tavro
