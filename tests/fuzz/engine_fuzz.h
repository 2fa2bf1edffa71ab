#pragma once
// What the engine fuzz targets share: a volume folder decoded from the fuzzer's bytes, a file
// system in memory, a window that answers every question the safe way, and the promise a set makes:
// the pieces it holds, against which a run that ends "done" is checked.
//
// Input: one byte of options (bit 0: flush block by block, bits 1-2: the block size), then up to
// kMaxFiles files, each as [extension length][extension][size, 16-bit little-endian][bytes]. The
// files lie in /vol/ as "set." + extension; the first one is the volume the user names (for the
// stub: its own file). Rebuilt files go to /dest/. tests/fuzz/make_engine_seeds.py writes seeds in
// this form from real splits.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "formats/crc32.h"
#include "formats/file.h"
#include "formats/set_ledger.h"
#include "formats/volume_walker.h"
#include "shell/file_system.h"
#include "support/test_pending_file.h"

namespace kelvane::fuzz {

inline constexpr std::size_t kMaxFiles = 8;
inline constexpr char kVolumes[] = "/vol/";
inline constexpr char kDestination[] = "/dest/";
// Room on every drive: a set that claims more is refused before anything is written.
inline constexpr std::int64_t kFreeSpace = std::int64_t{1} << 20;
// No file in memory grows past this; the engines must never come near it.
inline constexpr std::int64_t kFileLimit = std::int64_t{16} << 20;

[[noreturn]] inline void Fail() { __builtin_trap(); }

struct Input {
  bool flush = false;
  std::int32_t blockSize = 512;
  std::vector<std::pair<std::string, std::vector<std::uint8_t>>> files;  // name, bytes
};

inline Input Decode(const std::uint8_t* data, std::size_t size) {
  Input input;
  std::size_t at = 0;
  if (at < size) {
    input.flush = (data[at] & 1) != 0;
    static constexpr std::int32_t kBlocks[] = {64, 512, 4096, 16384};
    input.blockSize = kBlocks[(data[at] >> 1) & 3];
    ++at;
  }
  while (at < size && input.files.size() < kMaxFiles) {
    const std::size_t wanted = data[at] % 8 + 1;
    ++at;
    const std::size_t extensionLength = std::min(wanted, size - at);
    std::string extension(reinterpret_cast<const char*>(data + at), extensionLength);
    at += extensionLength;
    for (char& c : extension) {
      if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) c = 'x';
    }
    if (at + 2 > size) break;
    const std::size_t length = std::min<std::size_t>(data[at] | (data[at + 1] << 8), size - at - 2);
    at += 2;
    const std::string name = "set." + extension;
    const bool known = std::any_of(input.files.begin(), input.files.end(),
                                   [&](const auto& file) { return file.first == name; });
    if (!known)
      input.files.emplace_back(name, std::vector<std::uint8_t>(data + at, data + at + length));
    at += length;
  }
  return input;
}

// A file in memory shared by every handle open on it.
class SharedFile final : public File {
 public:
  explicit SharedFile(std::shared_ptr<std::vector<std::uint8_t>> bytes, bool writable)
      : bytes_(std::move(bytes)), writable_(writable) {}

  std::int64_t Read(void* buffer, std::int64_t size) override {
    if (size < 0) return -1;
    const std::int64_t count = std::max<std::int64_t>(0, std::min(size, Size() - position_));
    if (count > 0) std::memcpy(buffer, bytes_->data() + position_, static_cast<std::size_t>(count));
    position_ += count;
    return count;
  }
  std::int64_t Write(const void* buffer, std::int64_t size) override {
    if (!writable_ || size < 0 || position_ > kFileLimit - size) return -1;
    const std::int64_t end = position_ + size;
    if (end > Size()) bytes_->resize(static_cast<std::size_t>(end));
    if (size > 0) std::memcpy(bytes_->data() + position_, buffer, static_cast<std::size_t>(size));
    position_ = end;
    return size;
  }
  bool Seek(std::int64_t position) override {
    if (position < 0) return false;
    position_ = position;
    return true;
  }
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_->size()); }
  bool Truncate(std::int64_t size) override {
    if (!writable_ || size < 0 || size > kFileLimit) return false;
    bytes_->resize(static_cast<std::size_t>(size));
    return true;
  }

 private:
  std::shared_ptr<std::vector<std::uint8_t>> bytes_;
  bool writable_;
  std::int64_t position_ = 0;
};

class MemoryFileSystem final : public FileSystem {
 public:
  std::map<std::string, std::shared_ptr<std::vector<std::uint8_t>>> files;  // by full path
  std::vector<std::string> folders{"/", kVolumes, kDestination};

  void Put(const std::string& path, std::vector<std::uint8_t> bytes) {
    files[path] = std::make_shared<std::vector<std::uint8_t>>(std::move(bytes));
  }
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string* error) override {
    auto found = files.find(path);
    if (found == files.end()) {
      if (mode == OpenMode::Read || mode == OpenMode::ReadWrite || !HasFolder(FolderOf(path))) {
        if (error != nullptr) *error = "no such file";
        return nullptr;
      }
      found = files.emplace(path, std::make_shared<std::vector<std::uint8_t>>()).first;
    }
    if (mode == OpenMode::CreateTruncate) found->second->clear();
    return std::make_unique<SharedFile>(found->second, mode != OpenMode::Read);
  }
  // A result file lives apart until it is published: then it takes its name, if it may.
  std::unique_ptr<PendingFile> BeginOutput(const std::string& path, bool,
                                           std::string* error) override {
    if (!HasFolder(FolderOf(path))) {
      if (error != nullptr) *error = "no such folder";
      return nullptr;
    }
    auto bytes = std::make_shared<std::vector<std::uint8_t>>();
    return std::make_unique<TestPendingFile>(
        path, std::make_unique<SharedFile>(bytes, true), KeyOf(path),
        [this, path, bytes](const PublishRule& rule) {
          const auto found = files.find(path);
          if (found != files.end() && !(rule.replacing && *rule.replacing == KeyOf(path))) {
            return rule.replacing ? OutputResult::kChanged : OutputResult::kTaken;
          }
          files[path] = bytes;
          return OutputResult::kOk;
        });
  }
  NameState Inspect(const std::string& path) override {
    NameState state;
    if (files.contains(path)) {
      state.kind = NameState::Kind::kRegular;
      state.key = KeyOf(path);
    } else if (HasFolder(path)) {
      state.kind = NameState::Kind::kOther;
    }
    return state;
  }
  static FileKey KeyOf(const std::string& path) { return {1, std::hash<std::string>{}(path)}; }
  FileIdentity Identify(const std::string& path) override {
    if (files.contains(path)) return {1, std::hash<std::string>{}(path), true};
    if (HasFolder(path)) {
      return {2, std::hash<std::string>{}(path.back() == '/' ? path : path + "/"), true};
    }
    return {};
  }
  bool Exists(const std::string& path) override { return files.contains(path) || HasFolder(path); }
  bool CreateFolder(const std::string& path) override { return HasFolder(path); }
  bool Remove(const std::string& path) override { return files.erase(path) > 0; }
  bool Move(const std::string&, const std::string&, bool, std::string*) override { return false; }
  std::string CreateTemporaryFile(const std::string&) override { return {}; }
  std::vector<std::string> ListFiles(const std::string& folder) override {
    std::vector<std::string> names;
    const std::string prefix = folder.empty() || folder.back() == '/' ? folder : folder + "/";
    for (const auto& [path, bytes] : files) {
      if (path.starts_with(prefix) && path.find('/', prefix.size()) == std::string::npos) {
        names.push_back(path.substr(prefix.size()));
      }
    }
    return names;  // a map keeps them in name order
  }
  bool MakeExecutable(const std::string&) override { return true; }

  static std::string FolderOf(const std::string& path) {
    return path.substr(0, path.rfind('/') + 1);
  }
  bool HasFolder(std::string path) const {
    if (path.empty()) return false;
    if (path.back() != '/') path += '/';
    return std::find(folders.begin(), folders.end(), path) != folders.end();
  }
};

inline MemoryFileSystem VolumeFolder(const Input& input) {
  MemoryFileSystem files;
  for (const auto& [name, bytes] : input.files) files.Put(kVolumes + name, bytes);
  return files;
}

// What the volumes of the named volume's set promise: every piece that a volume of the set holds
// whole, with its CRC-32 and a plain name, from every volume whose number no other volume of the
// set carries with other bytes. A run that ends "done" rebuilt exactly these.
struct Promise {
  struct Piece {
    std::string name;
    std::int64_t fileSize;
    std::int64_t offset;
    std::vector<std::uint8_t> data;
  };
  bool anyVolume = false;
  bool recoverySet = false;
  std::vector<Piece> pieces;
  std::vector<std::string> names;  // every name a piece of the set gives
};

inline Promise PromiseOf(const Input& input) {
  Promise promise;
  struct Volume {
    TVolumeInfo info;
    const std::vector<std::uint8_t>* bytes;
  };
  std::vector<Volume> volumes;
  bool haveStamp = false;
  TTimeStamp stamp;
  // The set is the named volume's; when that is no volume, the first volume met (by name).
  if (!input.files.empty()) {
    MemoryFile named(input.files.front().second);
    TVolumeInfo info;
    if (ReadVolumeHeader(named, info)) {
      stamp = info.SplitStamp;
      haveStamp = true;
    }
  }
  std::vector<std::size_t> byName(input.files.size());
  for (std::size_t i = 0; i < byName.size(); ++i) byName[i] = i;
  std::sort(byName.begin(), byName.end(), [&](std::size_t a, std::size_t b) {
    return input.files[a].first < input.files[b].first;
  });
  for (const std::size_t index : byName) {
    MemoryFile file(input.files[index].second);
    TVolumeInfo info;
    if (!ReadVolumeHeader(file, info)) continue;
    if (!haveStamp) {
      stamp = info.SplitStamp;
      haveStamp = true;
    }
    if (info.SplitStamp == stamp) volumes.push_back({info, &input.files[index].second});
  }
  if (volumes.empty()) return promise;
  promise.anyVolume = true;
  for (const Volume& volume : volumes) {
    promise.recoverySet = promise.recoverySet || volume.info.SetKind == SetKindRecovery;
  }
  for (const Volume& volume : volumes) {
    if (volume.info.SetKind == SetKindRecovery) continue;
    const bool differingCopy =
        std::any_of(volumes.begin(), volumes.end(), [&](const Volume& other) {
          return other.info.VolumeNumber == volume.info.VolumeNumber &&
                 *other.bytes != *volume.bytes;
        });
    MemoryFile file(*volume.bytes);
    VolumeWalker walker(file);
    if (walker.Open() != HeaderOk) Fail();
    while (walker.Next()) {
      const VolumePiece& piece = walker.Piece();
      promise.names.push_back(piece.header.FileName);
      if (differingCopy || piece.dataAvailable != piece.header.PieceSize ||
          !IsPlainFileName(piece.header.FileName)) {
        continue;
      }
      std::vector<std::uint8_t> data(
          volume.bytes->begin() + piece.dataOffset,
          volume.bytes->begin() + piece.dataOffset + piece.dataAvailable);
      std::uint32_t crc = 0;
      if (!data.empty()) UpdateCRC32(data.data(), data.size(), crc, true, true);
      if (crc != piece.header.PieceCRC) continue;
      promise.pieces.push_back({piece.header.FileName, piece.header.FileSize,
                                piece.header.PieceOffset, std::move(data)});
    }
  }
  return promise;
}

// A run that ended "done": every rebuilt file is exactly what the set's pieces and sizes promise.
inline void CheckDone(const Promise& promise, MemoryFileSystem& files) {
  if (!promise.anyVolume || promise.recoverySet) Fail();
  for (const Promise::Piece& piece : promise.pieces) {
    const auto file = files.files.find(kDestination + piece.name);
    if (file == files.files.end()) Fail();
    const std::vector<std::uint8_t>& bytes = *file->second;
    if (static_cast<std::int64_t>(bytes.size()) != piece.fileSize) Fail();
    if (!std::equal(piece.data.begin(), piece.data.end(),
                    bytes.begin() + static_cast<std::ptrdiff_t>(piece.offset))) {
      Fail();
    }
  }
  for (const auto& [path, bytes] : files.files) {
    if (!path.starts_with(kDestination)) continue;
    const std::string name = path.substr(sizeof(kDestination) - 1);
    if (std::find(promise.names.begin(), promise.names.end(), name) == promise.names.end()) Fail();
    // Every byte of the file comes from a promised piece.
    std::vector<ByteRange> covered;
    for (const Promise::Piece& piece : promise.pieces) {
      if (piece.name == name && !piece.data.empty()) {
        covered.push_back({piece.offset, static_cast<std::int64_t>(piece.data.size())});
      }
    }
    std::sort(covered.begin(), covered.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    std::int64_t at = 0;
    for (const ByteRange& range : covered) {
      if (range.offset > at) Fail();
      at = std::max(at, range.offset + range.length);
    }
    if (at < static_cast<std::int64_t>(bytes->size())) Fail();
  }
}

// Nothing a run writes is larger than the room the drive has, whatever it ends with.
// A file that reached its name from a set whose volumes are not all there is one whose every
// byte a piece of the set's volumes holds: a file with a range never written is never published.
inline void CheckNothingUnwrittenPublished(const Input& input, MemoryFileSystem& files) {
  if (input.files.empty()) return;
  TVolumeInfo namedInfo;
  MemoryFile named(input.files.front().second);
  if (!ReadVolumeHeader(named, namedInfo)) return;
  std::vector<std::int32_t> numbers;
  std::int32_t last = 0;
  std::map<std::string, std::vector<ByteRange>> pieces;
  // The volumes in the order the combine meets them: the named one, then the folder by name. Of
  // several copies of a number only the first met counts, as the combine passes the others over.
  std::vector<const std::pair<std::string, std::vector<std::uint8_t>>*> met;
  for (const auto& file : input.files) met.push_back(&file);
  std::stable_sort(met.begin() + 1, met.end(),
                   [](const auto* a, const auto* b) { return a->first < b->first; });
  for (const auto* entry : met) {
    MemoryFile file(entry->second);
    VolumeWalker walker(file);
    if (walker.Open() != HeaderOk || !(walker.Info().SplitStamp == namedInfo.SplitStamp)) continue;
    if (std::find(numbers.begin(), numbers.end(), walker.Info().VolumeNumber) != numbers.end()) {
      continue;
    }
    numbers.push_back(walker.Info().VolumeNumber);
    if (walker.Info().LastVolume != 0) last = std::max(last, walker.Info().VolumeNumber);
    while (walker.Next()) {
      const VolumePiece& piece = walker.Piece();
      if (piece.isRecovery || piece.header.PieceOffset < 0 || piece.header.PieceSize < 0) continue;
      pieces[piece.header.FileName].push_back({piece.header.PieceOffset, piece.header.PieceSize});
    }
  }
  bool complete = last > 0;
  for (std::int32_t number = 1; complete && number <= last; ++number) {
    complete = std::find(numbers.begin(), numbers.end(), number) != numbers.end();
  }
  if (complete) return;
  for (const auto& [path, bytes] : files.files) {
    if (!path.starts_with(kDestination)) continue;
    std::vector<ByteRange>& ranges = pieces[path.substr(sizeof(kDestination) - 1)];
    std::sort(ranges.begin(), ranges.end(),
              [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
    std::int64_t covered = 0;
    for (const ByteRange& range : ranges) {
      if (range.offset > covered) break;
      covered = std::max(covered, range.offset + std::min<std::int64_t>(range.length, kFileLimit));
    }
    if (covered < static_cast<std::int64_t>(bytes->size())) Fail();
  }
}

inline void CheckBounded(MemoryFileSystem& files) {
  for (const auto& [path, bytes] : files.files) {
    if (static_cast<std::int64_t>(bytes->size()) > kFreeSpace && path.starts_with(kDestination)) {
      Fail();
    }
  }
}

}  // namespace kelvane::fuzz
