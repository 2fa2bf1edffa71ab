#pragma once
// A moment in local time as volumes record it: milliseconds since midnight and a day number that
// counts 1 January of year 1 as day 1 (so 30 December 1899 is day 693594).

#include <cstdint>
#include <string>

namespace kelvane {

struct TTimeStamp {
  std::int32_t Time = 0;  // milliseconds since midnight
  std::int32_t Date = 0;  // day number, 1 = 0001-01-01

  friend bool operator==(const TTimeStamp&, const TTimeStamp&) = default;
};

// Day number of a date of the proleptic Gregorian calendar.
std::int32_t DayNumber(int year, unsigned month, unsigned day);

TTimeStamp MakeTimeStamp(int year, unsigned month, unsigned day, int hour, int minute, int second,
                         int millisecond);

// The current local date and time.
TTimeStamp NowTimeStamp();

// The 8 stored bytes of a stamp read as one little-endian signed 64-bit integer: the day number
// times 2^32 plus the milliseconds. Set catalogs identify a set by this number.
constexpr std::int64_t TimeStampAsInt64(TTimeStamp stamp) {
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(stamp.Date)) << 32) |
      static_cast<std::uint32_t>(stamp.Time));
}

// The stamp of a catalog's number, the inverse of TimeStampAsInt64.
constexpr TTimeStamp TimeStampFromInt64(std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  return TTimeStamp{static_cast<std::int32_t>(static_cast<std::uint32_t>(bits)),
                    static_cast<std::int32_t>(static_cast<std::uint32_t>(bits >> 32))};
}

// "2026-12-14 10:03:17" for people telling sets apart; a stamp that is no date reads as its
// number.
std::string TimeStampText(TTimeStamp stamp);

}  // namespace kelvane
