/*
 * Converts between calendar dates and the TTimeStamp pair through std::chrono's civil calendar,
 * counting 0001-01-01 as day 1. MakeTimeStamp and NowTimeStamp build stamps, and TimeStampText
 * turns one back into text. When either half is out of range, TimeStampText falls back to the raw
 * 64-bit number.
 */
#include "formats/time_stamp.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kelvane {

std::int32_t DayNumber(int year, unsigned month, unsigned day) {
  using namespace std::chrono;
  constexpr sys_days kFirstDay = year_month_day{std::chrono::year{1}, January, std::chrono::day{1}};
  const sys_days date =
      year_month_day{std::chrono::year{year}, std::chrono::month{month}, std::chrono::day{day}};
  // Adding 1 makes 0001-01-01 day 1: 0001-01-02 lies one day after kFirstDay and gives 2.
  return static_cast<std::int32_t>((date - kFirstDay).count() + 1);
}

TTimeStamp MakeTimeStamp(int year, unsigned month, unsigned day, int hour, int minute, int second,
                         int millisecond) {
  // The time is computed in int: 23:59:59.999 gives 86399999, well within range.
  return TTimeStamp{((hour * 60 + minute) * 60 + second) * 1000 + millisecond,
                    DayNumber(year, month, day)};
}

std::string TimeStampText(TTimeStamp stamp) {
  using namespace std::chrono;
  constexpr std::int32_t kLastDay = 3652059;  // 9999-12-31
  // A day past kLastDay would need a five-digit year, and a time outside one day would print hours
  // past 23; both show as the number instead.
  if (stamp.Date < 1 || stamp.Date > kLastDay || stamp.Time < 0 || stamp.Time >= 86400000) {
    return std::to_string(TimeStampAsInt64(stamp));
  }
  constexpr sys_days kFirstDay = year_month_day{std::chrono::year{1}, January, std::chrono::day{1}};
  const year_month_day date{kFirstDay + days{stamp.Date - 1}};
  const int seconds = stamp.Time / 1000;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02u-%02u %02d:%02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

TTimeStamp NowTimeStamp() {
  using namespace std::chrono;
  const auto now = system_clock::now();
  const std::time_t seconds = system_clock::to_time_t(now);
  const auto millisecond = static_cast<int>(
      (duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000 + 1000) % 1000);
  std::tm local{};
#if defined(_WIN32)
  localtime_s(&local, &seconds);
#else
  // localtime_r and localtime_s take the same two arguments in opposite order.
  localtime_r(&seconds, &local);
#endif
  return MakeTimeStamp(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                       static_cast<unsigned>(local.tm_mday), local.tm_hour, local.tm_min,
                       local.tm_sec, millisecond);
}

}  // namespace kelvane
