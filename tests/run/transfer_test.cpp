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

// Blocks move in transfers of at least 1 MiB unless each is flushed or read back, and never in
// more than 16 MiB, whatever block size the options name.
TEST(TransferSizeTest, CoversSmallBlocksAndCapsLargeOnes) {
  constexpr std::int64_t kMiB = std::int64_t{1} << 20;
  const struct {
    std::int64_t block;
    bool blockByBlock;
    std::int64_t transfer;
  } cases[] = {
      {0, false, kMiB},
      {64, false, kMiB},
      {64, true, 64},
      {3 * kMiB / 4, false, 3 * kMiB / 2},  // a multiple of the block
      {3 * kMiB, true, 3 * kMiB},
      {std::int64_t{2047} * kMiB, false, 16 * kMiB},
      {std::int64_t{2047} * kMiB, true, 16 * kMiB},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TransferSize(c.block, c.blockByBlock), c.transfer)
        << c.block << (c.blockByBlock ? " block by block" : "");
  }
}

// Memory that cannot be had is an empty buffer, never an exception.
TEST(TransferBufferTest, MemoryThatCannotBeHadLeavesItEmpty) {
  TransferBuffer buffer;
  ASSERT_NE(buffer.Reserve(4096), nullptr);
  EXPECT_EQ(buffer.Reserve(std::int64_t{1} << 62), nullptr);
  EXPECT_EQ(buffer.data(), nullptr);
  EXPECT_EQ(buffer.size(), 0);
  EXPECT_NE(buffer.Grow(100, 4096), nullptr);
}

}  // namespace
}  // namespace kelvane
