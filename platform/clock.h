// The one clock. Local time from the system clock; unit tests can set it.
// Day and month names are English whatever the locale.
#ifndef KESTRUNE_PLATFORM_CLOCK_H_
#define KESTRUNE_PLATFORM_CLOCK_H_

namespace dos {

struct LocalTime {
  int year = 1980;   // four digits
  int month = 1;     // 1..12
  int day = 1;       // 1..31
  int hour = 0;
  int minute = 0;
  int second = 0;
  int weekday = 0;   // 0 Sunday .. 6 Saturday
};

LocalTime Now();
// Fixes the clock at `t` (weekday is computed from the date); for tests. The
// fixed time stands still and wins over KESTRUNE_TODAY until ResetClock.
void SetClockForTesting(const LocalTime& t);
void ResetClock();
// Also honoured: the environment variable KESTRUNE_TODAY=YYYY-MM-DD fixes the
// date (for process tests and the demo); the time of day stays real. A value
// that is not a real date of that form is ignored.

// Milliseconds on the monotonic clock (never set back; deadlines are
// measured on it).
long long MonotonicMillis();

// Waits `millis` milliseconds; a signal that the program catches (a
// termination request) ends the wait early.
void Sleep(int millis);

const char* DayName(int weekday);   // "Sun".."Sat"; "???" out of range
const char* MonthName(int month);   // "Jan".."Dec"; "???" out of range

}  // namespace dos

#endif  // KESTRUNE_PLATFORM_CLOCK_H_
