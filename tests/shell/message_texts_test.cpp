#include "shell/message_texts.h"

#include <gtest/gtest.h>

namespace kelvane {
namespace {

TEST(MessageTextsTest, LooksUpByNumber) {
  EXPECT_EQ(MessageText(MsgCaptionError), "Error");
  EXPECT_EQ(MessageText(569), "Incorrect value in \"Gap size\" field");
  EXPECT_EQ(MessageText(499), "");
  EXPECT_EQ(MessageText(606), "");
}

TEST(MessageTextsTest, FormatsArgumentsInOrderAndLiterally) {
  EXPECT_EQ(FormatMessageText(MsgInsertDiskNumber, {"3", "/media/u/DISK"}),
            "Insert disk 3 in drive /media/u/DISK");
  // An argument's own "%s" stays as it is.
  EXPECT_EQ(FormatMessageText(MsgBytes, {"%s%d"}), "%s%d bytes");
  // Missing arguments leave their placeholders.
  EXPECT_EQ(FormatMessageText(MsgInsertDiskNamed, {"first"}), "Insert first disk in drive %s");
}

// The workers' messages are made from the table alone: a named text left out of it would show as an
// empty message box.
TEST(MessageTextsTest, EveryNamedTextIsInTheTable) {
  for (int id = MsgSplitFailed; id <= MsgNoMemoryForTransfer; ++id) {
    EXPECT_FALSE(MessageText(id).empty()) << id;
  }
  EXPECT_EQ(MessageText(MsgNoMemoryForTransfer + 1), "");
  EXPECT_EQ(FormatMessageText(MsgRangePastEnd, {"5", "10", "/a/b"}),
            "The range 5,10 reaches past the end of /a/b; it cannot be taken from there.");
}

}  // namespace
}  // namespace kelvane
