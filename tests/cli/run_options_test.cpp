/*
 * Tests how options are set and how a failed conversion is explained. SetOption turns a name and
 * value into fields of a TOptRecord, or returns a refusal text, with size values matched against
 * the size list. TryConvertOptions turns options into settings, and ConversionProblem explains its
 * error code using each value's origin, given by OriginsOf on the command line. Each case starts
 * from a fresh record built by ApplyDefaultOptions.
 */
#include "cli/run_options.h"

#include <gtest/gtest.h>

#include "settings/convert.h"
#include "settings/size_text.h"

namespace kelvane::cli {
namespace {

// One default NumberFormat is used for every value that is parsed and printed.
constexpr NumberFormat kFormat{};

TOptRecord Defaults() {
  TOptRecord options;
  ApplyDefaultOptions(options);
  return options;
}

// A size the list names (by its medium or its bytes) takes the list's position, as the options
// dialog would show it; any other is kept as typed.
TEST(SetOptionTest, SizesPickTheListPositionWhenItNamesThem) {
  // 1457664 bytes and 1423.5K (1423.5*1024 = 1457664) both pick position 3 and leave the custom
  // text empty. 1.44M is 1.44*1048576, about 1509949 bytes; no entry has that size, so it goes to
  // position 7 with the text kept. floppy, DVD, bd and 4480M pick 3, 11, 12 and 11.
  const struct {
    const char* value;
    std::uint8_t choice;
    const char* custom;
  } cases[] = {
      {"1.44M", 7, "1.44M"},  // 1.44 MiB is not the floppy's 1457664 bytes
      {"1457664", 3, ""},    {"1423.5K", 3, ""}, {"100000", 7, "100000"}, {"120 MB", 7, "120 MB"},
      {"floppy", 3, ""},     {"DVD", 11, ""},    {"bd", 12, ""},          {"4480M", 11, ""},
  };
  for (const auto& c : cases) {
    TOptRecord options = Defaults();
    EXPECT_EQ(SetOption(options, "size", c.value, kFormat), "") << c.value;
    EXPECT_EQ(options.MaxVolCheckSel, c.choice) << c.value;
    EXPECT_EQ(options.CustomMaxVolume, c.custom) << c.value;
  }
}

TEST(SetOptionTest, ValuesAreCheckedByKind) {
  const struct {
    const char* name;
    const char* value;
    const char* refusal;  // empty: accepted
  } cases[] = {
      {"flush", "on", ""},
      {"flush", "maybe", "'maybe' is neither on nor off"},
      {"speed", "time-critical", ""},
      {"speed", "warp", "'warp' is no speed"},
      {"uuencode", "original", ""},
      {"uuencode", "both", "is none of off, volumes, original"},
      {"block", "64K", ""},
      {"block", "lots", "'lots' is no size"},
      {"gap", "-", "is no size"},
      {"sise", "1M", "no option is called 'sise'; did you mean 'size'?"},
  };
  // An empty expected refusal means the value must be accepted; otherwise the returned text need
  // only contain the expected part, such as the suggestion for a misspelled name.
  for (const auto& c : cases) {
    TOptRecord options = Defaults();
    const std::string refusal = SetOption(options, c.name, c.value, kFormat);
    if (*c.refusal == '\0') {
      EXPECT_EQ(refusal, "") << c.name << " " << c.value;
    } else {
      EXPECT_NE(refusal.find(c.refusal), std::string::npos) << refusal;
    }
  }
  // "volumes" sets DoUUE and UUEAfter and clears UUEFirst, and OptionsText must print the value
  // back under the same word.
  TOptRecord options = Defaults();
  ASSERT_EQ(SetOption(options, "uuencode", "volumes", kFormat), "");
  EXPECT_TRUE(IsSet(options.DoUUE));
  EXPECT_TRUE(IsSet(options.UUEAfter));
  EXPECT_FALSE(IsSet(options.UUEFirst));
  EXPECT_NE(OptionsText(options, kFormat).find("uuencode     volumes"), std::string::npos);
}

// A refused conversion names the values concerned and where each came from.
TEST(ConversionProblemTest, NamesTheValuesAndTheirOrigins) {
  // "1k" is set both on the command line, which gives it the origin -s/--size, and in the options
  // as the custom size. Its 1024 bytes are below the default block of 16384, so conversion
  // refuses. The block size is not on the line, so its origin is the stored options.
  CommandLine line;
  line.size = "1k";
  TOptRecord options = Defaults();
  options.MaxVolCheckSel = kCustomSizeChoice;
  options.CustomMaxVolume = "1k";
  TSettingsRecord settings;
  const int code = TryConvertOptions(options, settings, kFormat);
  ASSERT_EQ(code, kConvertBlockAboveVolume);
  EXPECT_EQ(ConversionProblem(code, options, OriginsOf(line), kFormat),
            "the volume size '1k' (read as 1 KB (1024 bytes)) from -s/--size is smaller than the "
            "block size 16 KB (16384 bytes) from the stored options: give a larger volume size or "
            "a smaller block size");

  // The same line is reused, so "0" is still reported as coming from -s/--size, now with the rule
  // that the size must be above zero.
  options.CustomMaxVolume = "0";
  EXPECT_NE(ConversionProblem(TryConvertOptions(options, settings, kFormat), options,
                              OriginsOf(line), kFormat)
                .find("'0' (read as 0 bytes) from -s/--size must be above zero"),
            std::string::npos);
}

}  // namespace
}  // namespace kelvane::cli
