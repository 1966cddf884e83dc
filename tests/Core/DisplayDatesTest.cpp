#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>

#include "Core/DisplayDates.h"

namespace benchloft {
namespace {

using namespace std::chrono;
using namespace std::chrono_literals;

// The display forms follow TZ; each case sets the zone it needs and puts the old one back.
struct ScopedTimeZone {
  std::optional<std::string> saved;
  explicit ScopedTimeZone(const char* zone) {
    if (const char* old = std::getenv("TZ")) saved = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  ~ScopedTimeZone() {
    if (saved) {
      ::setenv("TZ", saved->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }
};

// Daylight saving time as New York keeps it, written out so no time zone database is needed:
// in 2026 clocks go forward on Sunday March 8 and back on Sunday November 1.
constexpr const char* kNewYork = "EST5EDT,M3.2.0,M11.1.0";

TimePoint at(year_month_day day, hours h = 0h, minutes m = 0min, seconds s = 0s) {
  return sys_days{day} + h + m + s;
}

TEST(DisplayDates, ShortAndAbbreviatedForms) {
  struct Case {
    const char* zone;
    TimePoint time;
    std::string shortText;
    std::string dayText;
  };
  const Case cases[] = {
      {"UTC", at(2026y / December / 4, 7h, 5min), "Dec 4, 2026 at 7:05 AM", "Dec 4, 2026"},
      {"UTC", at(2026y / December / 4), "Dec 4, 2026 at 12:00 AM", "Dec 4, 2026"},
      {"UTC", at(2026y / December / 4, 12h, 30min), "Dec 4, 2026 at 12:30 PM", "Dec 4, 2026"},
      {"UTC", at(2026y / December / 4, 23h, 59min, 59s), "Dec 4, 2026 at 11:59 PM", "Dec 4, 2026"},
      {"UTC", at(2026y / May / 14, 19h, 48min), "May 14, 2026 at 7:48 PM", "May 14, 2026"},
      // The local day and hour, not UTC's: 03:00 UTC is still the evening before in New York,
      // in winter five hours back and in summer four.
      {kNewYork, at(2026y / December / 4, 3h), "Dec 3, 2026 at 10:00 PM", "Dec 3, 2026"},
      {kNewYork, at(2026y / July / 1, 3h), "Jun 30, 2026 at 11:00 PM", "Jun 30, 2026"},
      // A moment with a fraction of a second belongs to the second it started in.
      {"UTC", at(2026y / January / 1) - 1ms, "Dec 31, 2025 at 11:59 PM", "Dec 31, 2025"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(shortDate(c.time), c.shortText) << c.zone;
    EXPECT_EQ(abbreviatedDate(c.time), c.dayText) << c.zone;
  }
}

TEST(DisplayDates, RelativeFormsCountWholeCalendarUnits) {
  struct Case {
    const char* zone;
    TimePoint now;
    TimePoint date;
    std::string phrase;
  };
  const TimePoint now = at(2026y / December / 14, 7h, 48min, 46s);
  const Case cases[] = {
      {"UTC", now, now, "now"},
      {"UTC", now, now - 10s, "now"},
      {"UTC", now, now + 59s, "now"},
      {"UTC", now, now - 60s, "1 minute ago"},
      {"UTC", now, now + 5min + 30s, "in 5 minutes"},
      {"UTC", now, now - 3h, "3 hours ago"},
      {"UTC", now, now + 1h, "in 1 hour"},
      {"UTC", now, now - 23h - 59min, "23 hours ago"},
      {"UTC", now, now - 26h, "yesterday"},
      {"UTC", now, now + 24h, "tomorrow"},
      {"UTC", now, now - days(3), "3 days ago"},
      {"UTC", now, now + days(2), "in 2 days"},
      {"UTC", now, now - days(7) + 1s, "6 days ago"},
      {"UTC", now, now - days(7), "last week"},
      {"UTC", now, now + days(15), "in 2 weeks"},
      {"UTC", now, now - days(29), "4 weeks ago"},
      {"UTC", now, now - days(30), "last month"},  // Nov 14 is a calendar month back
      {"UTC", now, now + days(31), "next month"},
      {"UTC", now, now - days(400), "last year"},
      {"UTC", now, now - days(731), "2 years ago"},
      {"UTC", now, now + days(1097), "in 3 years"},
      // A month from the 31st ends on the last day of a shorter month.
      {"UTC", at(2026y / March / 31, 12h), at(2026y / February / 28, 12h), "last month"},
      {"UTC", at(2026y / January / 31, 12h), at(2026y / February / 28, 12h), "next month"},
      {"UTC", at(2026y / January / 31, 12h), at(2026y / February / 28, 11h), "in 3 weeks"},
      {"UTC", at(2028y / February / 29), at(2027y / February / 28), "last year"},
      // Across the change to summer time a calendar day has 23 hours, and back to winter 25.
      {kNewYork, at(2026y / March / 9, 4h, 30min), at(2026y / March / 8, 5h, 30min), "yesterday"},
      {kNewYork, at(2026y / November / 1, 5h), at(2026y / November / 2, 5h), "in 24 hours"},
      // Counted from the second of the two 1:30s of that night, not the first.
      {kNewYork, at(2026y / November / 1, 6h, 30min), at(2026y / November / 1, 8h, 30min),
       "in 2 hours"},
  };
  for (const auto& c : cases) {
    ScopedTimeZone zone(c.zone);
    EXPECT_EQ(relativeDate(c.date, c.now), c.phrase)
        << c.zone << " " << formatISO8601(c.date) << " from " << formatISO8601(c.now);
  }
}

}  // namespace
}  // namespace benchloft
