#pragma once
// Parity made while a split writes its volumes. Each volume, as it is put in place, is read back
// on a thread of its own, from the page cache where the split has just put it, while the split
// writes the next one, and its part of the parity is added to its stripe's parity shards held in
// memory. When the split ends only the last volume is left to add and the parity files to write.
//
// The few bytes of a volume's records that the split may still write again (it marks the set's
// last volume so) are added once the volume is final: when a later volume of its set is in place,
// or the split has ended. The shards are held up to a cap; a set whose parity would need more, or
// whose parity count was not foreseen, is left to WriteParity, which reads the set back in bands.
// (Keeping the shards in the parity files instead, read, updated and written back for each
// volume, measured slower than reading the set back.)

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "parity/parity_writer.h"
#include "shell/file_system.h"

namespace kelvane {

inline constexpr std::int64_t kParityMemoryCap = std::int64_t{256} << 20;

class ParityStream {
 public:
  // `expected[i]`: the parity count the i-th set the split places will get; a set with none is
  // left to WriteParity. `memoryCap`: the bytes of shards held at most, all sets together.
  ParityStream(FileSystem& files, std::vector<int> expected,
               std::int64_t memoryCap = kParityMemoryCap);
  ~ParityStream();
  ParityStream(const ParityStream&) = delete;
  ParityStream& operator=(const ParityStream&) = delete;

  // Called by the split as each volume is put in place, in order: its bytes from `settledFrom`
  // on never change again.
  void VolumePlaced(const std::string& path, std::int64_t settledFrom);

  // Once the split has ended well: the parity files of `set` (its volumes in order) with `n`
  // parity shards per stripe, when the stream holds exactly that set with that n; nothing
  // otherwise, the set then to be read back. The first call adds the volumes still pending.
  std::optional<ParityResult> Publish(const std::vector<std::string>& set, int n,
                                      std::int64_t splitStamp);

 private:
  struct SetParity;
  // Bytes [from, to) of a volume, to be added to its set's parity (to -1: to its end).
  struct Part {
    std::string base;
    std::string path;
    std::int64_t from = 0;
    std::int64_t to = -1;
  };
  void Work();
  void Add(SetParity& set, const Part& part);
  void Drain();
  bool Grow(SetParity& set, int stripe, std::int64_t length);
  void Abandon(SetParity& set);

  FileSystem& files_;
  std::vector<int> expected_;
  std::int64_t memoryCap_;
  std::int64_t held_ = 0;  // shard bytes held, on the worker's side only

  std::mutex mutex_;
  std::condition_variable wake_;
  std::condition_variable idle_;
  std::deque<Part> queue_;
  bool busy_ = false;
  bool stop_ = false;
  bool drained_ = false;
  std::map<std::string, Part> pending_;       // base -> the unsettled head of its last volume
  std::map<std::string, SetParity*> byBase_;  // the worker's
  std::vector<std::unique_ptr<SetParity>> sets_;
  std::thread worker_;
};

}  // namespace kelvane
