// The date and time texts of the trace and the journal, from the clock's
// calendar seconds (so tests can fix them), in local time.
#pragma once

namespace tavro {

struct TickClock;

struct CalendarText {
    char date[40];   // MM/DD/YY
    char time[40];   // HH:MM:SS
};

CalendarText CalendarNow(const TickClock& clock);

}  // namespace tavro
