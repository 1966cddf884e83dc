#include "Core/DisplayDates.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <string_view>

namespace benchloft {

namespace {

constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                   "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::time_t wholeSeconds(TimePoint time) {
  return static_cast<std::time_t>(
      std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
}

std::optional<std::tm> localTime(TimePoint time) {
  const std::time_t seconds = wholeSeconds(time);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) return std::nullopt;
  return local;
}

std::string dayText(const std::tm& local) {
  return std::string(kMonths[local.tm_mon % 12]) + " " + std::to_string(local.tm_mday) + ", " +
         std::to_string(local.tm_year + 1900);
}

int daysInMonth(int year, int month) {  // month 0...11, year counted from 1900 like tm_year
  const std::chrono::year_month_day_last end{std::chrono::year{year + 1900} /
                                             std::chrono::month{static_cast<unsigned>(month) + 1} /
                                             std::chrono::last};
  return static_cast<int>(static_cast<unsigned>(end.day()));
}

// The moment a local wall-clock time names. A time the clocks pass twice (when they go back) is
// its first occurrence; a time they skip (when they go forward) is read with the offset in force
// before the change, so it lands just past the gap. Nothing when mktime cannot place it.
std::optional<std::time_t> wallTime(const std::tm& wanted) {
  std::optional<std::time_t> found;
  for (const int dst : {0, 1}) {
    std::tm probe = wanted;
    probe.tm_isdst = dst;
    probe.tm_wday = -1;  // set only on success (-1 is also a valid time_t)
    const std::time_t time = std::mktime(&probe);
    if (probe.tm_wday < 0) continue;
    const bool exact = probe.tm_isdst == dst && probe.tm_year == wanted.tm_year &&
                       probe.tm_mon == wanted.tm_mon && probe.tm_mday == wanted.tm_mday &&
                       probe.tm_hour == wanted.tm_hour && probe.tm_min == wanted.tm_min &&
                       probe.tm_sec == wanted.tm_sec;
    if (exact && (!found || time < *found)) found = time;
  }
  if (found) return found;
  std::tm before = wanted;
  before.tm_isdst = 0;
  before.tm_wday = -1;
  const std::time_t time = std::mktime(&before);
  if (before.tm_wday < 0) return std::nullopt;
  return time;
}

// `base` moved by whole years, then months (the day pinned to the end of a shorter month, as a
// calendar does it: Jan 31 plus one month is Feb 28), then days, at the same wall-clock time.
std::optional<std::time_t> shifted(const std::tm& base, long long years, long long months,
                                   long long days) {
  const long long monthIndex =
      static_cast<long long>(base.tm_year) * 12 + base.tm_mon + years * 12 + months;
  const long long year = monthIndex >= 0 ? monthIndex / 12 : -((-monthIndex + 11) / 12);
  std::tm moved = base;
  moved.tm_year = static_cast<int>(year);
  moved.tm_mon = static_cast<int>(monthIndex - year * 12);
  moved.tm_mday = std::min(base.tm_mday, daysInMonth(moved.tm_year, moved.tm_mon));
  if (days != 0) {
    // Normalise the day count into a real date first, so the wall time can be compared.
    const std::chrono::year_month_day day{
        std::chrono::sys_days{std::chrono::year{moved.tm_year + 1900} /
                              std::chrono::month{static_cast<unsigned>(moved.tm_mon) + 1} /
                              std::chrono::day{static_cast<unsigned>(moved.tm_mday)}} +
        std::chrono::days{days}};
    moved.tm_year = static_cast<int>(day.year()) - 1900;
    moved.tm_mon = static_cast<int>(static_cast<unsigned>(day.month())) - 1;
    moved.tm_mday = static_cast<int>(static_cast<unsigned>(day.day()));
  }
  return wallTime(moved);
}

std::string counted(long long count, std::string_view unit, bool past) {
  std::string words = std::to_string(count) + " " + std::string(unit) + (count == 1 ? "" : "s");
  return past ? words + " ago" : "in " + words;
}

std::string phrase(long long count, std::string_view unit, bool past) {
  if (count == 1) {
    if (unit == "day") return past ? "yesterday" : "tomorrow";
    if (unit == "week" || unit == "month" || unit == "year") {
      return (past ? "last " : "next ") + std::string(unit);
    }
  }
  return counted(count, unit, past);
}

// Fixed-length units, for moments the calendar functions cannot place.
std::string approximateRelative(long long seconds, bool past) {
  const long long days = seconds / 86'400;
  if (days >= 365) return phrase(days / 365, "year", past);
  if (days >= 30) return phrase(days / 30, "month", past);
  if (days >= 7) return phrase(days / 7, "week", past);
  if (days >= 1) return phrase(days, "day", past);
  if (seconds >= 3600) return phrase(seconds / 3600, "hour", past);
  if (seconds >= 60) return phrase(seconds / 60, "minute", past);
  return "now";
}

}  // namespace

std::string shortDate(TimePoint date) {
  const auto local = localTime(date);
  if (!local) return formatISO8601(date);
  const int hour12 = local->tm_hour % 12 == 0 ? 12 : local->tm_hour % 12;
  char time[16];
  std::snprintf(time, sizeof time, "%d:%02d %s", hour12, local->tm_min,
                local->tm_hour < 12 ? "AM" : "PM");
  return dayText(*local) + " at " + time;
}

std::string abbreviatedDate(TimePoint date) {
  const auto local = localTime(date);
  if (!local) return formatISO8601(date).substr(0, 10);
  return dayText(*local);
}

std::string relativeDate(TimePoint date, TimePoint now) {
  const std::time_t target = wholeSeconds(date);
  const std::time_t start = wholeSeconds(now);
  const bool past = target < start;
  const long long sign = past ? -1 : 1;
  const long long elapsed = past ? start - target : target - start;
  const auto from = localTime(now);
  const auto to = localTime(date);
  if (!from || !to) return approximateRelative(elapsed, past);

  // Each unit counts as many whole steps from `now` towards `date` as fit before reaching it.
  bool failed = false;
  // No step is `now` itself, even in the hour that a change back to winter time repeats.
  auto step = [&](long long years, long long months, long long days) -> std::optional<std::time_t> {
    if (years == 0 && months == 0 && days == 0) return start;
    return shifted(*from, sign * years, sign * months, sign * days);
  };
  auto fits = [&](long long years, long long months, long long days) {
    const auto reached = step(years, months, days);
    if (!reached) {
      failed = true;
      return false;
    }
    return past ? *reached >= target : *reached <= target;
  };
  long long years = past ? from->tm_year - to->tm_year : to->tm_year - from->tm_year;
  while (years > 0 && !fits(years, 0, 0)) --years;
  long long months = 0;
  while (months < 12 && fits(years, months + 1, 0)) ++months;
  long long days = 0;
  if (const auto base = step(years, months, 0)) {
    days = (past ? *base - target : target - *base) / 86'400;
    while (days > 0 && !fits(years, months, days)) --days;
    while (fits(years, months, days + 1)) ++days;
  } else {
    failed = true;
  }
  const auto reached = step(years, months, days);
  if (failed || !reached) return approximateRelative(elapsed, past);
  const long long rest = past ? *reached - target : target - *reached;

  if (years > 0) return phrase(years, "year", past);
  if (months > 0) return phrase(months, "month", past);
  if (days >= 7) return phrase(days / 7, "week", past);
  if (days > 0) return phrase(days, "day", past);
  if (rest >= 3600) return phrase(rest / 3600, "hour", past);
  if (rest >= 60) return phrase(rest / 60, "minute", past);
  return "now";
}

}  // namespace benchloft
