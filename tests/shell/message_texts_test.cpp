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

}  // namespace
}  // namespace kelvane
