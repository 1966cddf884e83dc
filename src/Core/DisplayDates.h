#pragma once

#include <string>

#include "Core/Json.h"

namespace benchloft {

// The display forms of dates shown to the user, in English (en_US) whatever the user's language,
// in this machine's time zone (TZ) with the Gregorian calendar. Every report, sentence and screen
// that shows a date uses these, so the same moment reads the same everywhere.

// The abbreviated date and the short time: "Dec 14, 2026 at 7:48 AM".
[[nodiscard]] std::string shortDate(TimePoint date);

// The abbreviated date alone: "Dec 14, 2026".
[[nodiscard]] std::string abbreviatedDate(TimePoint date);

// `date` relative to `now` in words, with full unit names and the named forms English has:
// "now" (under a minute either way), "2 minutes ago", "in 3 hours", "yesterday", "tomorrow",
// "last week", "in 2 weeks", "next month", "3 years ago". The largest calendar unit that
// separates the two moments wins (months and years as the calendar counts them, so Jan 31 to
// Feb 28 is a month), the count is never rounded up.
[[nodiscard]] std::string relativeDate(TimePoint date, TimePoint now);

}  // namespace benchloft
