#include "run/transfer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace kelvane {
namespace {

// The combine asks its buffer for each piece's size: the memory must hold what was asked, and an
// ask that fits must not trade the buffer for a new one.
TEST(TransferBufferTest, HoldsWhatIsAskedAndKeepsItsMemoryWhileAsksFit) {
  TransferBuffer buffer;
  EXPECT_EQ(buffer.size(), 0);

  std::uint8_t* first = buffer.Reserve(5000);
  ASSERT_NE(first, nullptr);
  ASSERT_GE(buffer.size(), 5000);
  std::memset(first, 0xA5, static_cast<std::size_t>(buffer.size()));
  EXPECT_EQ(buffer.Reserve(100), first);
  EXPECT_EQ(first[buffer.size() - 1], 0xA5);  // a smaller ask keeps what was written

  const std::int64_t larger = buffer.size() + 1;
  ASSERT_NE(buffer.Reserve(larger), nullptr);
  ASSERT_GE(buffer.size(), larger);
  std::memset(buffer.data(), 0x5A, static_cast<std::size_t>(buffer.size()));

  buffer.Release();
  EXPECT_EQ(buffer.size(), 0);
  EXPECT_EQ(buffer.data(), nullptr);
}

}  // namespace
}  // namespace kelvane
