/*
 * Checks the time stamp helpers: day numbers that count 1 January of year one as day 1, Time as
 * milliseconds of the day, a plausible current local stamp, and packing with the date in the high
 * 32 bits and Time as an unsigned low half.
 */
#include "formats/time_stamp.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(TimeStampTest, DayNumbersCountFromYearOne) {
  EXPECT_EQ(DayNumber(1, 1, 1), 1);
  EXPECT_EQ(DayNumber(1899, 12, 30), 693594);
  EXPECT_EQ(DayNumber(1970, 1, 1), 719163);
  EXPECT_EQ(MakeTimeStamp(2000, 1, 1, 23, 59, 59, 999).Time, 86399999);
}

TEST(TimeStampTest, NowIsAPlausibleLocalTime) {
  const TTimeStamp now = NowTimeStamp();
  EXPECT_GE(now.Time, 0);
  EXPECT_LT(now.Time, 86400000);
  EXPECT_GT(now.Date, DayNumber(2020, 1, 1));
}

TEST(TimeStampTest, AsInt64PutsTheDayInTheHighHalf) {
  EXPECT_EQ(TimeStampAsInt64({5, 2}), 2LL * 4294967296LL + 5);
  EXPECT_EQ(TimeStampAsInt64({-1, 0}), 4294967295LL);
}

}  // namespace
}  // namespace kelvane
