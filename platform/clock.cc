// STUB: to be replaced.
#include "platform/clock.h"
namespace dos {
LocalTime Now() { return {}; }
void SetClockForTesting(const LocalTime&) {}
void ResetClock() {}
const char* DayName(int) { return "Sun"; }
const char* MonthName(int) { return "Jan"; }
}  // namespace dos
