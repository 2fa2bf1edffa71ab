#pragma once
// How a worker moves data: the size of its transfers, its percentages, and the read-back check.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "formats/file.h"

namespace kelvane {

// No read or write moves more: a larger block moves in transfers of this size. A block size comes
// from the user's options, and a buffer as large as any block it may name (2 GiB) would cost its
// memory even for a split of a few bytes.
constexpr std::int64_t kMaxTransfer = std::int64_t{16} << 20;

// The block size as a run uses it: at least a byte, at most kMaxTransfer.
std::int64_t UsableBlockSize(std::int64_t blockSize);

// Bytes per read and write. Flushing or reading back goes block by block; otherwise the data move
// in transfers of at least 1 MiB (a multiple of the block): the output is the same, with far
// fewer system calls than one per block. Never more than kMaxTransfer.
std::int64_t TransferSize(std::int64_t blockSize, bool blockByBlock);

// done * 100 / total, truncated; 100 when there is nothing to do.
int Percent(std::int64_t done, std::int64_t total);

// The `count` bytes just written before the file's position, pushed to the device, dropped from
// the cache, read again into `scratch` and compared with `written`. The position is kept.
bool ReadBackMatches(File& file, const std::uint8_t* written, std::int64_t count,
                     std::vector<std::uint8_t>& scratch);

// Memory for transfers whose pages are in place before the first byte arrives. Touched page by
// page, a fresh megabyte costs 256 page faults, and on a virtual machine a fault can cost more
// than copying its page: a combine of 512 MiB spent 10 ms faulting in its three buffers. The
// contents are undefined until written.
class TransferBuffer {
 public:
  TransferBuffer() = default;
  ~TransferBuffer() { Release(); }
  TransferBuffer(TransferBuffer&& other) noexcept;
  TransferBuffer& operator=(TransferBuffer&&) = delete;
  TransferBuffer(const TransferBuffer&) = delete;
  TransferBuffer& operator=(const TransferBuffer&) = delete;

  std::uint8_t* data() const { return data_; }
  std::int64_t size() const { return size_; }
  // Room for at least `bytes`; what the buffer held is not kept when it grows. nullptr, and the
  // buffer empty, when the memory cannot be had.
  std::uint8_t* Reserve(std::int64_t bytes);
  // As Reserve, but a buffer that grows at least doubles, up to `most`: asks that grow one by one
  // cost few new buffers.
  std::uint8_t* Grow(std::int64_t bytes, std::int64_t most);
  void Release();

 private:
  std::uint8_t* data_ = nullptr;
  std::int64_t size_ = 0;
};

// Reads a file one transfer ahead of its use on a thread of its own, with the CRC-32 of what it
// read, so that reading a transfer overlaps with writing the one before: a combine of large pieces
// then takes little more than the writing alone. Two buffers take turns: the one a chunk was read
// into stays the caller's until the next chunk is waited for.
//
//   const auto ahead = ReadAhead::Create(transfer);  // nullptr: no memory for its buffers
//   ahead->Start(volume, transfer, crc);
//   for (;;) {
//     const ReadAhead::Chunk chunk = ahead->Wait();
//     ...if more: ahead->Start(volume, transfer, chunk.crc); then write chunk.data...
//   }
class ReadAhead {
 public:
  // nullptr when the memory for its two buffers cannot be had.
  static std::unique_ptr<ReadAhead> Create(std::int64_t transfer);
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  std::int64_t Transfer() const { return transfer_; }

  // Starts reading `count` bytes (at most a transfer) at the file's position into the buffer that
  // is not the caller's; the CRC-32 goes on from the raw register `crc` (neither preset nor
  // inverted). The file is not to be touched until Wait() returns.
  void Start(File& file, std::int64_t count, std::uint32_t crc);

  struct Chunk {
    std::int64_t got = 0;                // as File::Read returns it
    const std::uint8_t* data = nullptr;  // the bytes read
    std::uint32_t crc = 0;               // the raw register after them (when all were read)
  };
  // Waits for the read started last.
  Chunk Wait();

 private:
  ReadAhead(std::int64_t transfer, TransferBuffer first, TransferBuffer second);
  void Serve();

  std::int64_t transfer_;
  TransferBuffer buffers_[2];
  int next_ = 0;  // the buffer the next read goes into

  std::mutex mutex_;
  std::condition_variable changed_;
  File* file_ = nullptr;
  std::int64_t count_ = 0;
  std::uint32_t crc_ = 0;
  bool requested_ = false;
  bool done_ = false;
  bool stopping_ = false;
  Chunk result_;
  // Mirrors of "a read waits to be served" and "the read is done", set with the fields above and
  // watched without the lock: each side spins on them a little before it sleeps (see SpinUntil).
  std::atomic<bool> requestPosted_{false};
  std::atomic<bool> readDone_{false};
  std::thread thread_;  // last: it starts once everything it uses is in place
};

}  // namespace kelvane
