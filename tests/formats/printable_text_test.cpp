#include "formats/printable_text.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(PrintableTextTest, ControlBytesAndBrokenUtf8AreShownAsText) {
  using namespace std::string_literals;
  const struct {
    std::string in;
    std::string out;
  } cases[] = {
      {"report.doc", "report.doc"},
      {"C:\\My Files\\a b.txt", "C:\\My Files\\a b.txt"},  // backslashes stay
      {"Résumé €.txt", "Résumé €.txt"},                    // text in any script stays
      {"a\x1B[2Jb", "a\\x1B[2Jb"},                         // ESC: a terminal command
      {"line\nbreak\r\t\x7F", "line\\x0Abreak\\x0D\\x09\\x7F"},
      {"nul\0x"s, "nul\\x00x"},
      {"c1\u009B31m", "c1\\xC2\\x9B31m"},  // U+009B, the one-byte CSI
      {"raw\x9B", "raw\\x9B"},             // no UTF-8: shown byte by byte
      {"latin1 caf\xE9", "latin1 caf\\xE9"},
      {"overlong\xC0\xAF", "overlong\\xC0\\xAF"},
      {"surrogate\xED\xA0\x80", "surrogate\\xED\\xA0\\x80"},
      {"cut\xE2\x82", "cut\\xE2\\x82"},
      // Controls of the writing direction: "gnp.exe" would show as "exe.png".
      {"photo\u202Egnp.exe", "photo\\u{202E}gnp.exe"},
      {"\u061C\u200E\u200F\u202A\u202D\u2066\u2069",
       "\\u{061C}\\u{200E}\\u{200F}\\u{202A}"
       "\\u{202D}\\u{2066}\\u{2069}"},
      {"\u2065\u2070\u202F", "\u2065\u2070\u202F"},  // their neighbours stay
  };
  for (const auto& c : cases) EXPECT_EQ(PrintableText(c.in), c.out) << c.in;
}

TEST(PrintableTextTest, MessagesKeepTheirLineBreaksOnly) {
  EXPECT_EQ(PrintableLines("first\nsecond \x1B]0;title\x07"), "first\nsecond \\x1B]0;title\\x07");
  EXPECT_EQ(PrintableLines("a\r\nb"), "a\\x0D\nb");
  EXPECT_EQ(PrintableLines("one\n\u202Eowt"), "one\n\\u{202E}owt");
}

}  // namespace
}  // namespace kelvane
