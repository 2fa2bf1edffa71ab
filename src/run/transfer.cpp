/*
 * Moves data in sized transfers. TransferSize turns a user block size into bytes per call, and
 * TransferBuffer supplies page-rounded memory whose pages are present from the start. ReadAhead
 * owns two such buffers and a thread running Serve. Start posts one read under the mutex, Serve
 * reads and updates the CRC outside it, and Wait collects the chunk and flips which buffer the
 * next read fills. Start and Wait must alternate, and each side spins briefly on an atomic flag
 * before sleeping.
 */
#include "run/transfer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <utility>

#include "formats/crc32.h"

namespace kelvane {
namespace {

constexpr std::int64_t kLargeTransfer = std::int64_t{1} << 20;

constexpr std::chrono::microseconds kHandOffSpin{100};

void Relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield");
#endif
}

// Spins until `flag` is set or kHandOffSpin has passed, before the caller sleeps on the condition.
// A transfer handed from one thread to the other through sleeping and waking costs a system call on
// each side and an interrupt between processors (on a virtual machine, an exit to the host each):
// tens of microseconds, where moving a transfer takes a few hundred. The other thread is usually
// about to finish, so a short spin saves the sleep. With one processor spinning only delays it.
void SpinUntil(const std::atomic<bool>& flag) {
  static const bool worthIt = std::thread::hardware_concurrency() > 1;
  if (!worthIt) return;
  const auto deadline = std::chrono::steady_clock::now() + kHandOffSpin;
  for (;;) {
    // The clock is read only once per 64 polls, keeping the loop on cheap loads.
    for (int i = 0; i < 64; ++i) {
      if (flag.load(std::memory_order_acquire)) return;
      Relax();
    }
    if (std::chrono::steady_clock::now() >= deadline) return;
  }
}

}  // namespace

std::int64_t UsableBlockSize(std::int64_t blockSize) {
  return std::clamp<std::int64_t>(blockSize, 1, kMaxTransfer);
}

std::int64_t TransferSize(std::int64_t blockSize, bool blockByBlock) {
  const std::int64_t block = UsableBlockSize(blockSize);
  if (blockByBlock) return block;
  // Rounds 1 MiB up to whole blocks. Block 1000 gives 1049 blocks, or 1049000 bytes. Block 3000000
  // is already above 1 MiB and stays as it is. The cap applies last.
  return std::min(kMaxTransfer, std::max(block, (kLargeTransfer + block - 1) / block * block));
}

int Percent(std::int64_t done, std::int64_t total) {
  if (total <= 0 || done >= total) return 100;
  // Long double keeps done * 100 from overflowing 64 bits; done 50 of 200 gives 25.
  return static_cast<int>(static_cast<long double>(done) * 100 / static_cast<long double>(total));
}

bool ReadBackMatches(File& file, const std::uint8_t* written, std::int64_t count,
                     std::vector<std::uint8_t>& scratch) {
  const std::int64_t end = file.Position();
  const std::int64_t start = end - count;
  if (static_cast<std::int64_t>(scratch.size()) < count)
    scratch.resize(static_cast<std::size_t>(count));
  // Flushing first puts the bytes on the device, so dropping the cache makes the read come from
  // there; the first step that fails ends the check.
  const bool same = file.Flush() && file.DropCachedPages(start, count) && file.Seek(start) &&
                    file.Read(scratch.data(), count) == count &&
                    std::memcmp(scratch.data(), written, static_cast<std::size_t>(count)) == 0;
  return file.Seek(end) && same;
}

std::uint8_t* TransferBuffer::Reserve(std::int64_t bytes) {
  if (bytes <= size_) return data_;
  // Released first, so a failed mapping leaves the buffer empty.
  Release();
  const std::int64_t page = sysconf(_SC_PAGESIZE);
  // Rounded up to whole pages: 5000 bytes with 4096-byte pages map 8192, and size_ records the
  // rounded figure.
  const std::int64_t rounded = (bytes + page - 1) / page * page;
  // MAP_POPULATE makes every page in one call instead of one fault each.
  void* memory = mmap(nullptr, static_cast<std::size_t>(rounded), PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
  if (memory == MAP_FAILED) return nullptr;
  data_ = static_cast<std::uint8_t*>(memory);
  size_ = rounded;
  return data_;
}

std::uint8_t* TransferBuffer::Grow(std::int64_t bytes, std::int64_t most) {
  if (bytes <= size_) return data_;
  // A 1 MiB buffer asked for 1.5 MiB with most 16 MiB grows to 2 MiB; `bytes` still wins when
  // doubling would pass `most`.
  return Reserve(std::max(bytes, std::min(2 * size_, most)));
}

TransferBuffer::TransferBuffer(TransferBuffer&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

void TransferBuffer::Release() {
  if (data_ != nullptr) munmap(data_, static_cast<std::size_t>(size_));
  data_ = nullptr;
  size_ = 0;
}

std::unique_ptr<ReadAhead> ReadAhead::Create(std::int64_t transfer) {
  TransferBuffer first;
  TransferBuffer second;
  if (first.Reserve(transfer) == nullptr || second.Reserve(transfer) == nullptr) return nullptr;
  return std::unique_ptr<ReadAhead>(new ReadAhead(transfer, std::move(first), std::move(second)));
}

ReadAhead::ReadAhead(std::int64_t transfer, TransferBuffer first, TransferBuffer second)
    : transfer_(transfer), buffers_{std::move(first), std::move(second)}, thread_([this] {
        Serve();
      }) {}

ReadAhead::~ReadAhead() {
  {
    const std::lock_guard lock(mutex_);
    // Set under the lock so Serve's wait cannot miss it; join then waits for Serve to return
    // before the buffers are freed.
    stopping_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAhead::Start(File& file, std::int64_t count, std::uint32_t crc) {
  {
    const std::lock_guard lock(mutex_);
    file_ = &file;
    // Capped at the transfer, the least either buffer holds.
    count_ = std::min(count, transfer_);
    crc_ = crc;
    requested_ = true;
    done_ = false;
    readDone_.store(false, std::memory_order_relaxed);
    requestPosted_.store(true, std::memory_order_release);
  }
  changed_.notify_all();
}

ReadAhead::Chunk ReadAhead::Wait() {
  SpinUntil(readDone_);
  std::unique_lock lock(mutex_);
  // Without a pending request this returns at once with an empty chunk instead of sleeping
  // forever.
  changed_.wait(lock, [this] { return done_ || !requested_; });
  if (!done_) return {};
  done_ = false;
  requested_ = false;
  readDone_.store(false, std::memory_order_relaxed);
  // The buffer just returned stays the caller's; the next Start reads into the other.
  next_ = 1 - next_;
  return result_;
}

void ReadAhead::Serve() {
  std::unique_lock lock(mutex_);
  for (;;) {
    if (!requested_ || done_) {
      lock.unlock();
      SpinUntil(requestPosted_);
      lock.lock();
    }
    changed_.wait(lock, [this] { return stopping_ || (requested_ && !done_); });
    if (stopping_) return;
    requestPosted_.store(false, std::memory_order_relaxed);
    File& file = *file_;
    const std::int64_t count = count_;
    std::uint32_t crc = crc_;
    std::uint8_t* buffer = buffers_[next_].data();
    // The read and CRC run without the lock, so Wait and the destructor can take it meanwhile.
    lock.unlock();
    const std::int64_t got = file.Read(buffer, count);
    if (got > 0) UpdateCRC32(buffer, static_cast<std::size_t>(got), crc, false, false);
    lock.lock();
    result_ = Chunk{got, buffer, crc};
    done_ = true;
    readDone_.store(true, std::memory_order_release);
    changed_.notify_all();
  }
}

}  // namespace kelvane
