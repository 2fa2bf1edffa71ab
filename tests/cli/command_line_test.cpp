/*
 * Checks ParseCommandLine and NearestName with table-driven cases: the fields each command fills,
 * combined short options and attached values, repeated --patch, --trash turning on move, the
 * options command's action and values, error texts with suggestions and a help pointer,
 * per-command help on standard output, and the version line. Error cases match a substring, so
 * wording around the key part can change without breaking them.
 */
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

TEST(CommandLineTest, CombinedShortOptionsAndAttachedValues) {
  // "-s1M" carries its value in the same argument; in "-yqs 3G" the flags combine and the last one
  // takes the next argument as its value. size stays nullopt when no size is given.
  const struct {
    std::vector<std::string> arguments;
    bool quiet;
    bool yes;
    std::optional<std::string> size;
    std::string destination;
  } cases[] = {
      {{"split", "-qy", "f"}, true, true, std::nullopt, ""},
      {{"split", "-s1M", "-d/out", "f"}, false, false, "1M", "/out"},
      {{"split", "-yqs", "3G", "f"}, true, true, "3G", ""},
      {{"split", "--size=100000", "--dest", "/x", "f"}, false, false, "100000", "/x"},
  };
  for (const auto& c : cases) {
    const ParseResult parsed = ParseCommandLine(c.arguments);
    // Each failure is labelled with the option spelling under test.
    ASSERT_EQ(parsed.error, "") << c.arguments[1];
    EXPECT_EQ(parsed.line.quiet, c.quiet) << c.arguments[1];
    EXPECT_EQ(parsed.line.yes, c.yes) << c.arguments[1];
    EXPECT_EQ(parsed.line.size, c.size) << c.arguments[1];
    EXPECT_EQ(parsed.line.destination, c.destination) << c.arguments[1];
    EXPECT_EQ(parsed.line.names, std::vector<std::string>{"f"}) << c.arguments[1];
  }
}

TEST(CommandLineTest, PatchNamesFilesOneByOne) {
  const ParseResult parsed =
      ParseCommandLine({"combine", "--patch", "/home/u/a.bin", "--patch=/b c", "-y", "fix.s1"});
  ASSERT_EQ(parsed.error, "");
  EXPECT_EQ(parsed.line.patches, (std::vector<std::string>{"/home/u/a.bin", "/b c"}));
  EXPECT_EQ(parsed.line.names, std::vector<std::string>{"fix.s1"});
}

TEST(CommandLineTest, TrashImpliesMove) {
  const ParseResult parsed = ParseCommandLine({"split", "--trash", "f"});
  ASSERT_EQ(parsed.error, "");
  // --trash alone turns on move as well.
  EXPECT_TRUE(parsed.line.move);
  EXPECT_TRUE(parsed.line.trash);
}

TEST(CommandLineTest, OptionsCommandTakesAnActionAndItsValues) {
  const ParseResult set = ParseCommandLine({"options", "set", "size", "100M"});
  ASSERT_EQ(set.error, "");
  EXPECT_EQ(set.line.command, "options");
  EXPECT_EQ(set.line.action, "set");
  EXPECT_EQ(set.line.optionName, "size");
  EXPECT_EQ(set.line.optionValue, "100M");
  EXPECT_EQ(ParseCommandLine({"options", "reset"}).line.action, "reset");
  // With no action given, action stays empty rather than being an error.
  EXPECT_EQ(ParseCommandLine({"options"}).line.action, "");
}

// Each error names the fault, and where to read more; a near name is suggested.
TEST(CommandLineTest, Errors) {
  // Short expected texts such as "--item" check only that the error names the faulty option or
  // argument.
  const struct {
    std::vector<std::string> arguments;
    const char* error;
  } cases[] = {
      {{"explode"}, "unknown command 'explode'\nTry 'kelva-cli --help'."},
      {{"splt", "f"}, "unknown command 'splt'; did you mean 'split'?\nTry 'kelva-cli --help'."},
      {{"split", "--bogus"}, "unknown option '--bogus'\nTry 'kelva-cli split --help'."},
      {{"split", "--no-gapp", "f"},
       "unknown option '--no-gapp'; did you mean '--no-gap'?\nTry 'kelva-cli split --help'."},
      {{"combine", "--lauch", "f"},
       "unknown option '--lauch'; did you mean '--launch'?\nTry 'kelva-cli combine --help'."},
      {{"split", "-s"}, "--size: 1 required SIZE missing\nTry 'kelva-cli split --help'."},
      {{"restore", "--item", "0", "c.qzc"}, "--item"},
      {{"split", "-t", "slid", "f"}, "--type"},
      {{"-q"}, "no command given"},
      {{"options", "set", "size"}, "VALUE"},
  };
  for (const auto& c : cases) {
    const std::string error = ParseCommandLine(c.arguments).error;
    // find rather than equality, so the expected text may be any part of the message.
    EXPECT_NE(error.find(c.error), std::string::npos) << c.arguments.front() << ": " << error;
  }
}

// Help for the program and for each command goes to standard output, usage first (as help2man
// reads it), and a command's help names its own options.
TEST(CommandLineTest, HelpPerCommand) {
  const struct {
    std::vector<std::string> arguments;
    const char* usage;
    const char* option;
  } cases[] = {
      {{"--help"}, "Usage: kelva-cli [OPTIONS] SUBCOMMAND", "restore"},
      {{"split", "--help"}, "Usage: kelva-cli split [OPTIONS] [SOURCE...]", "--self-joining"},
      {{"split", "-h"}, "Usage: kelva-cli split", "--trash"},
      {{"combine", "--help"}, "Usage: kelva-cli combine", "--patch FILE"},
      {{"restore", "--help"}, "Usage: kelva-cli restore", "--item N"},
      {{"recover", "--help"}, "Usage: kelva-cli recover", "--original FILE"},
      {{"list", "--help"}, "Usage: kelva-cli list", "--json"},
      {{"test", "--help"}, "Usage: kelva-cli test", "--json"},
      {{"options", "--help"}, "Usage: kelva-cli options", "reset"},
  };
  for (const auto& c : cases) {
    const ParseResult parsed = ParseCommandLine(c.arguments);
    EXPECT_EQ(parsed.error, "") << c.arguments.front();
    // starts_with checks that the usage line comes first in the output.
    EXPECT_TRUE(parsed.output.starts_with(c.usage)) << parsed.output;
    EXPECT_NE(parsed.output.find(c.option), std::string::npos) << parsed.output;
  }
  // The expected version comes from the build's KELVA_TEST_VERSION macro, joined to the literal at
  // compile time.
  EXPECT_EQ(ParseCommandLine({"--version"}).output, "kelva-cli " KELVA_TEST_VERSION "\n");
}

TEST(CommandLineTest, NearestName) {
  const std::vector<std::string> known = {"--size", "--self-joining", "--stub", "--no-gap"};
  // One letter changed, a prefix, and a missing hyphen each find a near name; "--verbose" is near
  // none and gives an empty string.
  EXPECT_EQ(NearestName("--sise", known), "--size");
  EXPECT_EQ(NearestName("--self", known), "--self-joining");
  EXPECT_EQ(NearestName("--nogap", known), "--no-gap");
  EXPECT_EQ(NearestName("--verbose", known), "");
}

}  // namespace
}  // namespace kelvane::cli
