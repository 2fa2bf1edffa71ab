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
  // An argument is text on the message's line: no line break, control or change of direction of
  // its own; markup stays as it is written (the window shows messages as plain text).
  EXPECT_EQ(FormatMessageText(MsgInsertDiskNumber, {"3", "/media/a\nDone.\x1B[2J\u202Egnp.exe"}),
            "Insert disk 3 in drive /media/a\\x0ADone.\\x1B[2J\\u{202E}gnp.exe");
  EXPECT_EQ(FormatMessageText(MsgBytes, {"<b>1</b>"}), "<b>1</b> bytes");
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
