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
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

TEST(ParseSizeTextTest, CommaThousandsPointDecimal) {
  ExpectCases(
      NumberFormat{',', '.'},
      {
          // Units: the first letter picks the multiplier, the rest of the unit is ignored.
          {"1.44M", 1509949},
          {"1.44 m", 1509949},
          {"16384", 16384},
          {"64k", 65536},
          {"2G", 2147483648},
          {"3G", 3221225472},
          {"1T", 1099511627776},
          {"100B", 100},
          {"100KB", 102400},
          {"100 kilo", 102400},
          {"1.5K", 1536},
          {".5K", 512},
          {"1.", 1},
          {"+5", 5},
          {"  16  ", 16},
          // The first letter always starts the unit, so an exponent is just an unknown unit.
          {"1e3", 1},
          // Thousands separators group the whole part by three digits, and nothing else.
          {"12,345", 12345},
          {"1,457,664", 1457664},
          {"-1,024K", -1048576},
          {"1,000.5", 1000},
          {"1,5M", std::nullopt},  // a decimal comma in a locale that writes 1.5
          {",1,2", std::nullopt},
          {"1,0000", std::nullopt},
          {"1000,000", std::nullopt},
          {"12,34,567", std::nullopt},
          {"1,", std::nullopt},
          {"1,,000", std::nullopt},
          {"1.000,5", std::nullopt},
          // Signs and zero pass through; rejecting them is the caller's business.
          {"-1K", -1024},
          {"0", 0},
          {"-0", 0},
          // Rounding to nearest, ties to even, exactly.
          {"0.5", 0},
          {"1.5", 2},
          {"2.5", 2},
          {"-2.5", -2},
          {"2.5000001", 3},
          {"0.0005K", 1},         // 0.512
          {"0.00048828125K", 0},  // exactly 0.5
          {"0.0014648437K", 1},   // just below 1.5
                                 // The edges of int64.
          {"9223372036854775807", kMax},
          {"-9223372036854775808", kMin},
          {"-8388608T", kMin},
          {"9223372036854775808", std::nullopt},
          {"8388608T", std::nullopt},
          {"9223372036854775807.5", std::nullopt},
          {"99999999999999999999999", std::nullopt},
          // Texts without a number.
          {"", std::nullopt},
          {",,,", std::nullopt},
          {"K", std::nullopt},
          {"abc", std::nullopt},
          {"INF", std::nullopt},
          {"NaN", std::nullopt},
          {".", std::nullopt},
          {"-", std::nullopt},
          {"1.2.3", std::nullopt},
          {"--1", std::nullopt},
          {"- 1", std::nullopt},
          {"1 2", std::nullopt},
          {"1-", std::nullopt},
      });
}

TEST(ParseSizeTextTest, PointThousandsCommaDecimal) {
  ExpectCases(NumberFormat{'.', ','},
              {
                  {"1.457.664", 1457664},
                  {"1,44M", 1509949},
                  {"1,5K", 1536},
                  {"1.5K", std::nullopt},  // the point only separates thousands here
                  {"1,2,3", std::nullopt},
                  {"12.345", 12345},
              });
}

// Locales whose thousands separator is a no-break space, and units in another script.
TEST(ParseSizeTextTest, UnicodeSeparatorsAndLetters) {
  ExpectCases(NumberFormat{U'\u00A0', U','},  // Russian: 1 457 664,5
              {
                  {"1\u00A0457\u00A0664", 1457664},
                  {"64Кб", 65536},
                  {"64 кб", 65536},
                  {"1,44 Мб", 1509949},
                  {"2 Гб", 2147483648},
                  {"1Тб", 1099511627776},
                  {"100 байт", 100},
                  {"1\u00A05M", std::nullopt},
                  {"Кб", std::nullopt},
              });
  ExpectCases(NumberFormat{U'\u202F', U','},  // French: 1 457 664,5
              {
                  {"1\u202F457\u202F664 o", 1457664},
                  {"1,5\u202FKo", 1536},
                  {"\u00A016\u202F", 16},
                  {"1 457 664", std::nullopt},  // plain blanks separate nothing here
              });
  ExpectCases(NumberFormat{U',', U'.'}, {
                                            {"5\xFFK", std::nullopt},  // no UTF-8
                                            {"5K\xFF", 5120},
                                            {"5 Ω", 5},  // a letter of any script starts the unit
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
