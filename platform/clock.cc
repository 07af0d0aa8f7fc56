// The one clock; see clock.h.
#include "platform/clock.h"

#include <time.h>

#include <cstdlib>
#include <ctime>
#include <mutex>

namespace dos {
namespace {

// Gives the program its local time, date names, monotonic milliseconds and sleep. Now returns the
// time fixed by SetClockForTesting if there is one; otherwise it reads the system clock and lets a
// valid KESTRUNE_TODAY replace the date. The mutex covers the flag and the fixed time together, so
// a reader cannot see one without the other.
std::mutex g_mutex;
bool g_fixed = false;
LocalTime g_fixedTime;

// 0 Sunday .. 6 Saturday, proleptic Gregorian calendar.
int WeekdayOf(int year, int month, int day) {
  static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  if (month < 1 || month > 12) return 0;
  // January and February count as months of the year before, so a leap day falls at the year's
  // end. 2024-02-29 gives 2023 + 505 - 20 + 5 + 3 + 29 = 2545, and 2545 % 7 = 4, Thursday.
  if (month < 3) year -= 1;
  int w = (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
  return w < 0 ? w + 7 : w;
}

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int year, int month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : days[month - 1];
}

// KESTRUNE_TODAY=YYYY-MM-DD; false when unset or not a real date.
bool TodayOverride(int* year, int* month, int* day) {
  const char* v = std::getenv("KESTRUNE_TODAY");
  if (!v) return false;
  int parts[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  const char* p = v;
  for (int i = 0; i < 3; ++i) {
    for (int k = 0; k < widths[i]; ++k, ++p) {
      // The terminating NUL fails this test too, so a short value is not read past its end.
      if (*p < '0' || *p > '9') return false;
      parts[i] = parts[i] * 10 + (*p - '0');
    }
    if (i < 2 && *p++ != '-') return false;
  }
  if (*p != '\0') return false;
  // The month is checked before DaysIn uses it as an index. 2023-02-29 fails, as that February has
  // 28 days.
  if (parts[1] < 1 || parts[1] > 12 || parts[2] < 1 || parts[2] > DaysIn(parts[0], parts[1]))
    return false;
  *year = parts[0];
  *month = parts[1];
  *day = parts[2];
  return true;
}

}  // namespace

LocalTime Now() {
  {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (g_fixed) return g_fixedTime;
  }
  time_t t = std::time(nullptr);
  struct tm tm {};
  localtime_r(&t, &tm);
  LocalTime now;
  now.year = tm.tm_year + 1900;
  now.month = tm.tm_mon + 1;
  now.day = tm.tm_mday;
  now.hour = tm.tm_hour;
  now.minute = tm.tm_min;
  // A leap second (60) is reported as 59.
  now.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;
  now.weekday = tm.tm_wday;
  int y, m, d;
  if (TodayOverride(&y, &m, &d)) {
    now.year = y;
    now.month = m;
    now.day = d;
    // tm_wday belongs to the real date, so the weekday is worked out anew.
    now.weekday = WeekdayOf(y, m, d);
  }
  return now;
}

void SetClockForTesting(const LocalTime& t) {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fixedTime = t;
  g_fixedTime.weekday = WeekdayOf(t.year, t.month, t.day);
  g_fixed = true;
}

void ResetClock() {
  std::lock_guard<std::mutex> lock(g_mutex);
  g_fixed = false;
}

const char* DayName(int weekday) {
  static const char* const names[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  return weekday >= 0 && weekday < 7 ? names[weekday] : "???";
}

const char* MonthName(int month) {
  static const char* const names[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  return month >= 1 && month <= 12 ? names[month - 1] : "???";
}

long long MonotonicMillis() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

void Sleep(int millis) {
  if (millis <= 0) return;
  struct timespec wait {};
  wait.tv_sec = millis / 1000;
  // 1500 ms becomes 1 s and 500000000 ns; tv_nsec must stay below one second.
  wait.tv_nsec = static_cast<long>(millis % 1000) * 1000000L;
  nanosleep(&wait, nullptr);
}

}  // namespace dos
