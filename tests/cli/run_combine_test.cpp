#include "cli/run_combine.h"

#include <gtest/gtest.h>

#include <string>

namespace kelvane::cli {
namespace {

TEST(CombineCancelTest, TheLastLineNamesWhatWasLeftPartlyWritten) {
  EXPECT_EQ(CancelledLine({}), "combine cancelled; no partial file was left");
  EXPECT_EQ(CancelledLine({"/out/big.iso"}),
            "combine cancelled; the partial file /out/big.iso was left");
  EXPECT_EQ(CancelledLine({"/out/a", "/out/b\x1B[2J"}),
            "combine cancelled; partial files were left: /out/a /out/b\\x1B[2J");
}

}  // namespace
}  // namespace kelvane::cli
