#include "settings/size_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

namespace kelvane {
namespace {

struct SizeCase {
  std::string_view text;
  std::optional<std::int64_t> expected;  // nullopt: the text must be rejected
};

void ExpectCases(const NumberFormat& format, std::initializer_list<SizeCase> cases) {
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "text \"" << c.text << "\"");
    std::int64_t value = 4242;
    const bool ok = ParseSizeText(c.text, value, format);
    ASSERT_EQ(ok, c.expected.has_value());
    if (ok) {
      EXPECT_EQ(value, *c.expected);
    } else {
      EXPECT_EQ(value, 4242) << "a rejected text must leave the output alone";
    }
  }
}

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();

TEST(ParseSizeTextTest, CommaThousandsPointDecimal) {
  ExpectCases(NumberFormat{',', '.'},
              {
                  // Units: K, M, G, T in either case, alone or with B or iB; B alone is bytes.
                  {"1.44M", 1509949},
                  {"1.44 m", 1509949},
                  {"16384", 16384},
                  {"64k", 65536},
                  {"64 KiB", 65536},
                  {"1 GiB", 1073741824},
                  {"2G", 2147483648},
                  {"3gb", 3221225472},
                  {"1T", 1099511627776},
                  {"100B", 100},
                  {"100 b", 100},
                  {"100KB", 102400},
                  {"1.5K", 1536},
                  {".5K", 512},
                  {"1.", 1},
                  {"  16  ", 16},
                  // Anything else after the number is no unit.
                  {"100 kilo", std::nullopt},
                  {"100000x", std::nullopt},
                  {"1e6", std::nullopt},
                  {"1e3", std::nullopt},
                  {"5 apples", std::nullopt},
                  {"5 Ω", std::nullopt},
                  {"1iB", std::nullopt},
                  {"1KK", std::nullopt},
                  {"1BB", std::nullopt},
                  {"1 K B", std::nullopt},
                  // Thousands separators only between groups of three digits of the whole part.
                  {"12,345", 12345},
                  {"1,457,664", 1457664},
                  {"1,000.5", 1000},
                  {"1,5M", std::nullopt},  // a decimal comma in a locale that writes 1.5
                  {"1,5G", std::nullopt},
                  {",1,2", std::nullopt},
                  {"1,0000", std::nullopt},
                  {"1000,000", std::nullopt},
                  {"12,34,567", std::nullopt},
                  {"1,", std::nullopt},
                  {"1,,000", std::nullopt},
                  {"1.000,5", std::nullopt},
                  // Signs are no part of a size.
                  {"-1K", std::nullopt},
                  {"+5", std::nullopt},
                  {"0", 0},
                  // Halves go to the even neighbour; the rounding is exact.
                  {"0.5", 0},
                  {"1.5", 2},
                  {"2.5", 2},
                  {"2.5000001", 3},
                  {"0.0005K", 1},         // 0.512
                  {"0.00048828125K", 0},  // exactly 0.5
                  {"0.0014648437K", 1},   // just below 1.5
                                         // The ends of int64.
                  {"9223372036854775807", kMax},
                  {"8388607T", 9223370937343148032},
                  {"9223372036854775808", std::nullopt},
                  {"8388608T", std::nullopt},
                  {"9223372036854775807.5", std::nullopt},
                  {"99999999999999999999999", std::nullopt},
                  // No number at all.
                  {"", std::nullopt},
                  {",,,", std::nullopt},
                  {"K", std::nullopt},
                  {"B", std::nullopt},
                  {"abc", std::nullopt},
                  {"INF", std::nullopt},
                  {"NaN", std::nullopt},
                  {".", std::nullopt},
                  {"1.2.3", std::nullopt},
                  {"1 2", std::nullopt},
                  {"1-", std::nullopt},
              });
}

// Where the locale writes 1,5 and groups with '.', '.' still reads as the decimal point when it
// cannot be grouping.
TEST(ParseSizeTextTest, PointThousandsCommaDecimal) {
  ExpectCases(NumberFormat{'.', ','}, {
                                          {"1.457.664", 1457664},
                                          {"1,44M", 1509949},
                                          {"1,5K", 1536},
                                          {"1.5K", 1536},
                                          {"1.44M", 1509949},
                                          {"12.345", 12345},
                                          {"1.234,5", 1234},
                                          {"1,2,3", std::nullopt},
                                          {"1.5,5", std::nullopt},
                                          {"1.2.3", std::nullopt},
                                      });
}

// Locales whose thousands separator is a no-break space.
TEST(ParseSizeTextTest, UnicodeSeparators) {
  ExpectCases(NumberFormat{U'\u00A0', U','},  // Russian: 1 457 664,5
              {
                  {"1\u00A0457\u00A0664", 1457664},
                  {"1,44 M", 1509949},
                  {"1\u00A05M", std::nullopt},
                  {"64Кб", std::nullopt},  // units are written in Latin letters
              });
  ExpectCases(NumberFormat{U'\u202F', U','},  // French: 1 457 664,5
              {
                  {"1\u202F457\u202F664", 1457664},
                  {"1,5\u202FK", 1536},
                  {"\u00A016\u202F", 16},
                  {"1 457 664", std::nullopt},  // plain blanks separate nothing here
              });
  ExpectCases(NumberFormat{U',', U'.'}, {
                                            {"5\xFFK", std::nullopt},  // no UTF-8
                                            {"5K\xFF", std::nullopt},
                                        });
}

// Sizes are shown as people read them, always with the exact bytes beside them; the sizes of the
// volume list as the list names them.
TEST(SizeDisplayTextTest, ReadableWithTheExactBytes) {
  const std::pair<std::int64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1023, "1023 bytes"},
      {1024, "1 KB (1024 bytes)"},
      {16384, "16 KB (16384 bytes)"},
      {100000, "97.7 KB (100000 bytes)"},
      {1457664, "1.44 MB (1457664 bytes)"},
      {100431872, "100 MB (100431872 bytes)"},
      {1536, "1.50 KB (1536 bytes)"},
      {std::int64_t{3} << 30, "3 GB (3221225472 bytes)"},
      {-5, "-5 bytes"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(SizeDisplayText(bytes), text) << bytes;
}

}  // namespace
}  // namespace kelvane

namespace kelvane {
namespace {

// What the size field says as the user types: the size it understood, a hint for the other
// decimal separator, or the forms a size takes.
TEST(UnderstoodSizeTextTest, SaysWhatWasUnderstoodOrWhatToWrite) {
  const NumberFormat english{U',', U'.'};
  const NumberFormat german{U'.', U','};
  const struct {
    const char* typed;
    NumberFormat format;
    std::string said;
  } cases[] = {
      {"", english, ""},
      {"1.5G", english, "= " + SizeDisplayText(1610612736)},
      {"1,5G", english, "not a size here: write 1.5G"},
      {"1,5G", german, "= " + SizeDisplayText(1610612736)},
      {"1,457,664", english, "= " + SizeDisplayText(1457664)},
      {"banana", english, "not a size: " + SizeForms()},
      {"100 kilo", german, "not a size: " + SizeForms()},
  };
  for (const auto& c : cases) EXPECT_EQ(UnderstoodSizeText(c.typed, c.format), c.said) << c.typed;
}

}  // namespace
}  // namespace kelvane
