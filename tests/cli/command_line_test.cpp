#include "cli/command_line.h"

#include <gtest/gtest.h>

namespace kelvane::cli {
namespace {

TEST(CommandLineTest, ReadsCommandOptionsAndNames) {
  const ParseResult parsed =
      ParseCommandLine({"split", "-s", "1.44M", "--name=backup", "-d", "/out", "--no-gap", "-y",
                        "a.txt", "--", "-odd-name"});
  ASSERT_EQ(parsed.error, "");
  const CommandLine& line = parsed.line;
  EXPECT_EQ(line.command, "split");
  EXPECT_EQ(line.size, "1.44M");
  EXPECT_EQ(line.name, "backup");
  EXPECT_EQ(line.destination, "/out");
  EXPECT_TRUE(line.noGap);
  EXPECT_TRUE(line.yes);
  EXPECT_EQ(line.names, (std::vector<std::string>{"a.txt", "-odd-name"}));
}

TEST(CommandLineTest, PatchNamesFilesOneByOne) {
  const ParseResult parsed =
      ParseCommandLine({"combine", "--patch", "/home/u/a.bin", "--patch=/b c", "-y", "fix.s1"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.line.patches, (std::vector<std::string>{"/home/u/a.bin", "/b c"}));
  EXPECT_EQ(parsed.line.names, std::vector<std::string>{"fix.s1"});
}

TEST(CommandLineTest, Errors) {
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"explode"}, "unknown command 'explode'"},
      {{"split", "--bogus"}, "unknown option '--bogus'"},
      {{"split", "-s"}, "-s needs a value"},
      {{"split", "--flush=yes"}, "--flush takes no value"},
      {{"restore", "--item", "0"}, "--item needs a positive number, not '0'"},
      {{"-q"}, "no command given"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ParseCommandLine(c.arguments).error, c.error) << c.arguments.front();
  }
  EXPECT_EQ(ParseCommandLine({"--help"}).error, "");
  EXPECT_TRUE(ParseCommandLine({"--version"}).line.version);
}

}  // namespace
}  // namespace kelvane::cli
