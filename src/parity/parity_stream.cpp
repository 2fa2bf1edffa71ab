/*
 * Computes a set's parity in the background while the split is still writing. VolumePlaced queues
 * each volume's settled tail at once and holds back its unsettled head until the next volume of
 * the same base arrives or Drain runs. One worker thread pops the parts in order, reads them back,
 * records their block CRCs and folds them into parity shards held in memory for each stripe. Only
 * the worker touches byBase_, sets_ and held_, and Publish reads them only after Drain has seen
 * the queue empty and the worker idle. A failed read, a changed size or a memory overrun abandons
 * that set's parity.
 */
#include "parity/parity_stream.h"

#include <algorithm>
#include <utility>

#include "formats/volume_names.h"
#include "parity/parity_code.h"
#include "parity/parity_format.h"

namespace kelvane {
namespace {

// Bytes read back at a time: whole blocks, small enough to stay in the processor's caches while
// their CRCs and parity are taken.
constexpr std::int64_t kChunk = 16 * kParityBlockSize;

}  // namespace

// One set's parity as it builds up. paths, volumes and added are indexed by a volume's place,
// which is the order in which its first part arrived. An abandoned set keeps its entry, so later
// parts of it are skipped instead of starting a new set.
struct ParityStream::SetParity {
  std::string base;
  int n = 0;
  bool abandoned = false;
  std::unique_ptr<StripeCode> code;  // of the widest stripe: a column is a volume's place
  std::vector<std::string> paths;
  std::vector<ParityVolume> volumes;
  std::vector<std::int64_t> added;  // each volume's bytes added so far
  ComputedShards shards;            // [stripe][shard]
};

ParityStream::ParityStream(FileSystem& files, std::vector<int> expected, std::int64_t memoryCap)
    : files_(files), expected_(std::move(expected)), memoryCap_(memoryCap) {
  // The worker starts at once and waits on wake_. The destructor sets stop_ and joins it, so parts
  // still queued at that moment are dropped.
  worker_ = std::thread([this] { Work(); });
}

ParityStream::~ParityStream() {
  {
    const std::lock_guard lock(mutex_);
    // stop_ is set under the mutex so the worker's wait predicate sees it. Add also polls it
    // between chunks, so a long read-back ends early.
    stop_ = true;
  }
  wake_.notify_all();
  worker_.join();
}

void ParityStream::VolumePlaced(const std::string& path, std::int64_t settledFrom) {
  // The path without its extension names the set: every volume sharing it goes into one SetParity
  // and one pending head.
  const std::string base = ReplaceExtension(path, "");
  // Whole blocks on either side, so that each part gives whole blocks' CRCs.
  const std::int64_t head = (std::max<std::int64_t>(settledFrom, 0) + kParityBlockSize - 1) /
                            kParityBlockSize * kParityBlockSize;
  {
    const std::lock_guard lock(mutex_);
    // The settled tail is queued now. Because head is rounded up to a block boundary, a
    // settledFrom of 0 gives head 0 and an empty head part. One block plus one byte gives a head
    // of two blocks, so the tail starts on a block. A negative settledFrom counts as 0.
    queue_.push_back({base, path, head, -1});
    const Part unsettled{base, path, 0, head};
    // Only the latest volume of a base waits in pending_. When a new one arrives, the previous
    // volume's head is final and is queued behind this volume's tail.
    auto [at, first] = pending_.try_emplace(base, unsettled);
    if (!first) queue_.push_back(std::exchange(at->second, unsettled));
  }
  wake_.notify_all();
}

void ParityStream::Work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
    if (stop_) return;
    const Part part = std::move(queue_.front());
    queue_.pop_front();
    // busy_ covers a part that is off the queue but not yet added, so Drain cannot return between
    // the pop and the Add.
    busy_ = true;
    lock.unlock();
    // Sets are created in the order their bases first appear, and that order picks their parity
    // count: the third base seen takes expected_[2]. A base beyond the list gets 0 and is
    // abandoned.
    SetParity*& set = byBase_[part.base];
    if (set == nullptr) {
      sets_.push_back(std::make_unique<SetParity>());
      set = sets_.back().get();
      set->base = part.base;
      const std::size_t index = sets_.size() - 1;
      set->n = index < expected_.size() ? expected_[index] : 0;
      if (set->n < 1 || set->n > kMaxParityPerStripe) {
        set->abandoned = true;
      } else {
        // The code is built for the widest stripe, kMaxStripeShards - n data columns. A volume's
        // column is its place modulo that width.
        set->code = std::make_unique<StripeCode>(kMaxStripeShards - set->n, set->n);
      }
    }
    if (!set->abandoned) Add(*set, part);
    lock.lock();
    busy_ = false;
    // idle_ wakes Drain only when nothing is queued and nothing is in hand.
    if (queue_.empty()) idle_.notify_all();
  }
}

// Reads the part back and adds it to the volume's stripe: its blocks' CRCs and its share of the
// parity. A volume's first part gives it its place in the set.
void ParityStream::Add(SetParity& set, const Part& part) {
  std::unique_ptr<File> input = files_.Open(part.path, OpenMode::Read, nullptr);
  const std::int64_t size = input ? input->Size() : -1;
  // A volume that cannot be opened or sized abandons its whole set, since the set's parity could
  // not be complete.
  if (size < 0) return Abandon(set);
  const auto known = std::find(set.paths.begin(), set.paths.end(), part.path);
  const auto place = static_cast<std::size_t>(known - set.paths.begin());
  const int widest = kMaxStripeShards - set.n;
  // Stripes fill in place order. With a width of W, places 0 to W-1 form stripe 0 and place W
  // starts stripe 1.
  const int stripe = static_cast<int>(place) / widest;
  if (known == set.paths.end()) {
    // On a volume's first part, the stripe's shards must reach its full size now so that every
    // later part writes inside them. Over the memory cap the set is abandoned.
    if (!Grow(set, stripe, size)) return Abandon(set);
    set.paths.push_back(part.path);
    set.volumes.push_back({std::string(NamePart(part.path)), size,
                           std::vector<std::uint32_t>(static_cast<std::size_t>(BlockCount(size)))});
    set.added.push_back(0);
  } else if (set.volumes[place].size != size) {
    return Abandon(set);
  }
  ParityVolume& volume = set.volumes[place];
  // Parts are clamped to the file as it is now: a head reaching past the end stops at size, and a
  // tail starting past it adds nothing.
  const std::int64_t from = std::min(part.from, size);
  const std::int64_t to = part.to < 0 ? size : std::min(part.to, size);
  if (!input->Seek(from)) return Abandon(set);

  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(kChunk));
  std::vector<std::uint8_t*> parity(static_cast<std::size_t>(set.n));
  for (std::int64_t offset = from; offset < to; offset += kChunk) {
    {
      const std::lock_guard lock(mutex_);
      if (stop_) return Abandon(set);
    }
    const std::int64_t length = std::min(kChunk, to - offset);
    if (!ReadFully(*input, chunk.data(), length)) return Abandon(set);
    // from is a block multiple and kChunk is whole blocks, so each CRC here starts on a block.
    // Only the file's last block can be short.
    for (std::int64_t at = 0; at < length; at += kParityBlockSize) {
      volume.blockCrcs[static_cast<std::size_t>((offset + at) / kParityBlockSize)] =
          BlockCrc(chunk.data() + at, std::min(kParityBlockSize, length - at));
    }
    for (int j = 0; j < set.n; ++j) {
      parity[static_cast<std::size_t>(j)] =
          set.shards[static_cast<std::size_t>(stripe)][static_cast<std::size_t>(j)].data() + offset;
    }
    // Folds this chunk, as column place % widest, into each shard of its stripe at the same
    // offset. Shard bytes past a shorter volume's end stay as Grow left them.
    set.code->Update(length, static_cast<int>(place) % widest, chunk.data(), parity.data());
  }
  // added must reach the volume's size before Publish accepts the set.
  set.added[place] += to - from;
}

// Makes the stripe's shards at least `length` bytes, the new ones zero; false beyond the cap.
bool ParityStream::Grow(SetParity& set, int stripe, std::int64_t length) {
  // The stripe's n shards are created empty when its first volume arrives.
  if (static_cast<int>(set.shards.size()) <= stripe) {
    set.shards.resize(static_cast<std::size_t>(stripe) + 1,
                      std::vector<std::vector<std::uint8_t>>(static_cast<std::size_t>(set.n)));
  }
  auto& shards = set.shards[static_cast<std::size_t>(stripe)];
  const auto now = static_cast<std::int64_t>(shards.front().size());
  if (length <= now) return true;
  // All n shards grow alike, so the charge is the growth times n, counted over every set together.
  // For example, growing from 0 to 10 MiB with n = 2 charges 20 MiB against memoryCap_.
  const std::int64_t more = (length - now) * set.n;
  if (held_ + more > memoryCap_) return false;
  held_ += more;
  for (auto& shard : shards) shard.resize(static_cast<std::size_t>(length));
  return true;
}

void ParityStream::Abandon(SetParity& set) {
  // Returns this set's shard bytes to held_ and frees them. The entry stays in byBase_, marked
  // abandoned, so its later parts are skipped and Publish declines it.
  for (const auto& stripe : set.shards) {
    for (const auto& shard : stripe) held_ -= static_cast<std::int64_t>(shard.size());
  }
  set.abandoned = true;
  set.shards = {};
  set.code.reset();
}

// Queues the volumes still pending (final now) and waits until the worker has added them all.
void ParityStream::Drain() {
  std::unique_lock lock(mutex_);
  // Only the first Drain queues the pending heads; later calls just wait.
  if (!drained_) {
    drained_ = true;
    for (auto& [base, part] : pending_) queue_.push_back(std::move(part));
    pending_.clear();
    wake_.notify_all();
  }
  idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
}

std::optional<ParityResult> ParityStream::Publish(const std::vector<std::string>& set, int n,
                                                  std::int64_t splitStamp) {
  if (set.empty()) return std::nullopt;
  Drain();
  // The set is found by its first volume's base and must then match exactly: the same n and the
  // same paths in the same order.
  const auto found = byBase_.find(ReplaceExtension(set.front(), ""));
  if (found == byBase_.end()) return std::nullopt;
  SetParity& held = *found->second;
  if (held.abandoned || held.n != n || held.paths != set) return std::nullopt;
  // Every byte added, and what was read back still what lies there.
  for (std::size_t place = 0; place < set.size(); ++place) {
    // Every volume must have had all its bytes added and must still exist at the size read back;
    // otherwise nothing is returned.
    const FileIdentity now = files_.Identify(set[place]);
    const std::int64_t size = held.volumes[place].size;
    if (held.added[place] != size || !now.exists || now.size != size) return std::nullopt;
  }
  ParityLayout layout;
  layout.splitStamp = splitStamp;
  layout.parityPerStripe = n;
  layout.stripes = ParityLayout::StripesFor(static_cast<int>(set.size()), n);
  layout.volumes = std::move(held.volumes);
  ParityResult result = WriteComputedParity(files_, held.base, std::move(layout), held.shards);
  // The shards are freed once written, whether writing succeeded or not, so a second Publish of
  // this set finds it abandoned.
  Abandon(held);
  return result;
}

}  // namespace kelvane
