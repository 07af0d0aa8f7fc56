// The clock: real time, the test setting and KESTRUNE_TODAY.
#include "platform/clock.h"

#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "tests/support/test_support.h"

namespace {

using testing_support::ScopedEnv;

// Checks the three sources of the time and which one wins: the fixed test clock, then the date
// from KESTRUNE_TODAY, then the system clock. The fixed clock is global to the process, so the
// fixture resets it after each test; otherwise a frozen time would leak into the tests that
// follow. The name tables need no clock and are tested without the fixture.
class ClockTest : public ::testing::Test {
 protected:
  void TearDown() override { dos::ResetClock(); }
  ScopedEnv today_{"KESTRUNE_TODAY", nullptr};
};

TEST_F(ClockTest, SetClockFixesTimeAndComputesWeekday) {
  // The dates include the leap day of 2000 and the day after February in 1900, which was not a
  // leap year, so both century rules of the weekday formula are covered.
  struct Case {
    int y, m, d, weekday;
  } cases[] = {
      {1980, 1, 1, 2},   {2000, 2, 29, 2}, {2026, 12, 22, 2}, {1995, 6, 15, 4},
      {2024, 3, 3, 0},   {2107, 12, 31, 6}, {1900, 3, 1, 4},  {2023, 12, 30, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    dos::LocalTime t;
    t.year = c.y;
    t.month = c.m;
    t.day = c.d;
    t.hour = 13;
    t.minute = 14;
    t.second = 15;
    t.weekday = 5;  // ignored
    dos::SetClockForTesting(t);
    dos::LocalTime now = dos::Now();
    EXPECT_EQ(now.year, c.y);
    EXPECT_EQ(now.month, c.m);
    EXPECT_EQ(now.day, c.d);
    EXPECT_EQ(now.hour, 13);
    EXPECT_EQ(now.minute, 14);
    EXPECT_EQ(now.second, 15);
    EXPECT_EQ(now.weekday, c.weekday);
  }
}

TEST_F(ClockTest, RealClockAfterReset) {
  dos::LocalTime t;
  t.year = 1990;
  dos::SetClockForTesting(t);
  dos::ResetClock();
  // Taken before Now is called, so the year read from it is a lower bound; the upper bound leaves
  // room for the year turning between the two calls.
  time_t before = time(nullptr);
  dos::LocalTime now = dos::Now();
  struct tm tm;
  localtime_r(&before, &tm);
  EXPECT_GE(now.year, tm.tm_year + 1900);
  EXPECT_LE(now.year, tm.tm_year + 1901);
  EXPECT_GE(now.month, 1);
  EXPECT_LE(now.month, 12);
  EXPECT_GE(now.weekday, 0);
  EXPECT_LE(now.weekday, 6);
  EXPECT_LE(now.second, 59);
}

TEST_F(ClockTest, TodayFromTheEnvironment) {
  // The refused values cover a leap day in an ordinary year, a month of 13, a one-digit month,
  // trailing text, an empty value and plain words. In 2024-1-01 the second month digit is a
  // hyphen, which fails the digit check.
  struct Case {
    const char* value;
    bool honoured;
    int y, m, d, weekday;
  } cases[] = {
      {"1999-12-31", true, 1999, 12, 31, 5},
      {"2024-02-29", true, 2024, 2, 29, 4},
      {"2023-02-29", false, 0, 0, 0, 0},
      {"2024-13-01", false, 0, 0, 0, 0},
      {"2024-1-01", false, 0, 0, 0, 0},
      {"2024-01-01x", false, 0, 0, 0, 0},
      {"", false, 0, 0, 0, 0},
      {"tomorrow", false, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    ScopedEnv env("KESTRUNE_TODAY", c.value);
    dos::LocalTime now = dos::Now();
    if (c.honoured) {
      EXPECT_EQ(now.year, c.y);
      EXPECT_EQ(now.month, c.m);
      EXPECT_EQ(now.day, c.d);
      EXPECT_EQ(now.weekday, c.weekday);
    } else {
      // A refused value leaves the system date in place, so any present-day year will do.
      EXPECT_GE(now.year, 2020);  // the real date
    }
  }
  // The test setting wins over the environment.
  ScopedEnv env("KESTRUNE_TODAY", "1999-12-31");
  dos::LocalTime t;
  t.year = 2010;
  t.month = 7;
  t.day = 4;
  dos::SetClockForTesting(t);
  // Now returns the fixed time before it looks at the environment, so 2010 is seen although the
  // variable holds a valid date.
  EXPECT_EQ(dos::Now().year, 2010);
}

TEST(ClockNamesTest, EnglishWhateverTheLocale) {
  const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  for (int i = 0; i < 7; ++i) EXPECT_STREQ(dos::DayName(i), days[i]);
  const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  for (int i = 1; i <= 12; ++i) EXPECT_STREQ(dos::MonthName(i), months[i - 1]);
  // Days count from 0 and months from 1, so 7 and -1 are the nearest bad days, 0 and 13 the
  // nearest bad months.
  EXPECT_STREQ(dos::DayName(7), "???");
  EXPECT_STREQ(dos::DayName(-1), "???");
  EXPECT_STREQ(dos::MonthName(0), "???");
  EXPECT_STREQ(dos::MonthName(13), "???");
}

}  // namespace
