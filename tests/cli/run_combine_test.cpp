/*
 * Checks the last line a cancelled combine prints. A signal of zero gives a plain cancel and
 * SIGTERM is named. Rebuilt and unfinished files are listed apart, and a control byte in a name is
 * printed as escaped text.
 */
#include "cli/run_combine.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

namespace kelvane::cli {
namespace {

TEST(CombineCancelTest, TheLastLineNamesWhatWasRebuiltAndWhatWasNot) {
  CombineReport report;
  EXPECT_EQ(CancelledLine(report, 0), "combine cancelled; no file was left unfinished");
  report.unfinishedFiles = {"/out/big.iso"};
  EXPECT_EQ(CancelledLine(report, SIGTERM),
            "stopped by SIGTERM; not rebuilt, nothing of it kept: /out/big.iso");
  report.rebuiltFiles = {"/out/a"};
  report.unfinishedFiles = {"/out/b\x1B[2J"};
  EXPECT_EQ(CancelledLine(report, 0),
            "combine cancelled; rebuilt: /out/a; not rebuilt, nothing of it kept: /out/b\\x1B[2J");
}

}  // namespace
}  // namespace kelvane::cli
