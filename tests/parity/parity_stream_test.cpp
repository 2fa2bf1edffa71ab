// Parity computed as a split places its volumes: its files are byte for byte those of reading the
// finished set back, also when the split writes a placed volume's records again (marking it the
// set's last) or a set spans two stripes; and where the stream cannot vouch for a set (another
// parity count than foreseen, beyond its memory, other volumes than it was told of) it hands the
// set back.

#include "parity/parity_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "parity/parity_format.h"
#include "parity/parity_writer.h"
#include "shell/file_system.h"
#include "support/faulty_files.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kStamp = 0x0000'0C1D'89AB'CDEF;
constexpr std::int64_t kSettledFrom = 40;  // the records the split may write again lie before

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// The real files; says when the stream is done with a part of a volume (it closes the file after
// each part), so that a test can write a placed volume's records again only once the rest of it
// has been read.
class ClosingWatch final : public ForwardingFileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string* error) override {
    std::unique_ptr<File> inner = ForwardingFileSystem::Open(path, mode, error);
    if (!inner) return inner;
    return std::make_unique<Watched>(std::move(inner), *this, path);
  }
  void WaitForCloses(const std::string& path, int count) {
    std::unique_lock lock(mutex_);
    closed_.wait(lock, [&] { return closes_[path] >= count; });
  }

 private:
  class Watched final : public File {
   public:
    Watched(std::unique_ptr<File> inner, ClosingWatch& owner, std::string path)
        : inner_(std::move(inner)), owner_(owner), path_(std::move(path)) {}
    ~Watched() override {
      inner_.reset();
      {
        const std::lock_guard lock(owner_.mutex_);
        ++owner_.closes_[path_];
      }
      owner_.closed_.notify_all();
    }
    Watched(const Watched&) = delete;
    Watched& operator=(const Watched&) = delete;
    std::int64_t Read(void* buffer, std::int64_t size) override {
      return inner_->Read(buffer, size);
    }
    std::int64_t Write(const void* buffer, std::int64_t size) override {
      return inner_->Write(buffer, size);
    }
    bool Seek(std::int64_t position) override { return inner_->Seek(position); }
    std::int64_t Position() const override { return inner_->Position(); }
    std::int64_t Size() const override { return inner_->Size(); }

   private:
    std::unique_ptr<File> inner_;
    ClosingWatch& owner_;
    std::string path_;
  };

  std::mutex mutex_;
  std::condition_variable closed_;
  std::map<std::string, int> closes_;
};

class ParityStreamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kelva-stream-" + std::to_string(getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_ / "streamed");
    fs::create_directories(dir_ / "read-back");
  }
  void TearDown() override { fs::remove_all(dir_); }

  // Volume `v` (from 1) of `count`: whole blocks and an odd tail, the first longer (a stub).
  static std::string Volume(int v, int count, std::mt19937& random) {
    std::int64_t size = 3 * kParityBlockSize + 1000;
    if (v == 1) size += 5000;
    if (v == count) size = kParityBlockSize / 2 + 7;
    std::string bytes(static_cast<std::size_t>(size), '\0');
    for (char& byte : bytes) byte = static_cast<char>(random());
    return bytes;
  }

  // Places `count` volumes of set NAME in "streamed" as a split would; with `markLast`, each
  // placed volume's records are written again before the next is placed.
  std::vector<std::string> PlaceSet(ParityStream& stream, const std::string& name, int count,
                                    bool markLast) {
    std::mt19937 random(static_cast<unsigned>(count * 7 + markLast));
    std::vector<std::string> paths;
    for (int v = 1; v <= count; ++v) {
      const fs::path path = dir_ / "streamed" / (name + ".s" + std::to_string(v));
      WriteWhole(path, Volume(v, count, random));
      stream.VolumePlaced(path.string(), kSettledFrom);
      if (markLast) {
        watch_.WaitForCloses(path.string(), 1);  // all of it but its records has been read
        std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(kSettledFrom - 1);
        file.put('\x01');
      }
      paths.push_back(path.string());
    }
    return paths;
  }

  // The same set's parity made by reading it back, in "read-back".
  std::vector<std::string> ReadBackParity(const std::vector<std::string>& set, int n) {
    std::vector<std::string> copies;
    for (const std::string& path : set) {
      copies.push_back((dir_ / "read-back" / fs::path(path).filename()).string());
      fs::copy_file(path, copies.back());
    }
    ParityRequest request;
    request.volumes = copies;
    request.parityPerStripe = n;
    request.splitStamp = kStamp;
    const ParityResult written = WriteParity(files_, request);
    EXPECT_EQ(written.error, "");
    return written.files;
  }

  SystemFileSystem files_;
  ClosingWatch watch_;
  fs::path dir_;
};

TEST_F(ParityStreamTest, ItsFilesAreThoseOfReadingTheSetBack) {
  struct Case {
    int volumes;
    int n;
    bool markLast;
  };
  // 254 volumes with n = 2 make two stripes (253 + 1).
  for (const Case c :
       {Case{1, 1, false}, Case{3, 2, true}, Case{10, 4, false}, Case{254, 2, true}}) {
    SCOPED_TRACE(testing::Message() << c.volumes << " volumes, n = " << c.n);
    fs::remove_all(dir_ / "streamed");
    fs::remove_all(dir_ / "read-back");
    fs::create_directories(dir_ / "streamed");
    fs::create_directories(dir_ / "read-back");
    ParityStream stream(watch_, {c.n});
    const std::vector<std::string> set = PlaceSet(stream, "set", c.volumes, c.markLast);
    const std::optional<ParityResult> streamed = stream.Publish(set, c.n, kStamp);
    ASSERT_TRUE(streamed.has_value());
    ASSERT_EQ(streamed->error, "");
    const std::vector<std::string> readBack = ReadBackParity(set, c.n);
    ASSERT_EQ(streamed->files.size(), readBack.size());
    for (std::size_t f = 0; f < readBack.size(); ++f) {
      EXPECT_EQ(fs::path(streamed->files[f]).filename(), fs::path(readBack[f]).filename());
      EXPECT_TRUE(ReadWhole(streamed->files[f]) == ReadWhole(readBack[f])) << readBack[f];
    }
  }
}

// Each set of a separate split has its own parity count, in the order the sets are placed.
TEST_F(ParityStreamTest, SetsOfASeparateSplitEachGetTheirOwn) {
  ParityStream stream(watch_, {1, 2});
  const std::vector<std::string> first = PlaceSet(stream, "a.bin", 3, false);
  const std::vector<std::string> second = PlaceSet(stream, "b.bin", 4, true);
  for (const auto& [set, n] : {std::pair{first, 1}, std::pair{second, 2}}) {
    const std::optional<ParityResult> streamed = stream.Publish(set, n, kStamp);
    ASSERT_TRUE(streamed.has_value());
    ASSERT_EQ(streamed->error, "");
    const std::vector<std::string> readBack = ReadBackParity(set, n);
    ASSERT_EQ(streamed->files.size(), readBack.size());
    for (std::size_t f = 0; f < readBack.size(); ++f) {
      EXPECT_TRUE(ReadWhole(streamed->files[f]) == ReadWhole(readBack[f])) << readBack[f];
    }
  }
}

// What the stream cannot vouch for it hands back (the caller reads the set back), writing
// nothing.
TEST_F(ParityStreamTest, WhatItCannotVouchForIsHandedBack) {
  const auto nothingWritten = [&] {
    for (const auto& entry : fs::directory_iterator(dir_ / "streamed")) {
      if (entry.path().extension().string().starts_with(".kvpar")) return false;
    }
    return true;
  };
  {  // the set came out with another parity count than foreseen
    ParityStream stream(watch_, {1});
    const std::vector<std::string> set = PlaceSet(stream, "set", 3, false);
    EXPECT_FALSE(stream.Publish(set, 2, kStamp).has_value());
  }
  {  // its shards would need more memory than allowed
    ParityStream stream(watch_, {2}, 2 * kParityBlockSize);
    const std::vector<std::string> set = PlaceSet(stream, "set", 3, false);
    EXPECT_FALSE(stream.Publish(set, 2, kStamp).has_value());
  }
  {  // another list of volumes than it was told of
    ParityStream stream(watch_, {1});
    std::vector<std::string> set = PlaceSet(stream, "set", 3, false);
    set.pop_back();
    EXPECT_FALSE(stream.Publish(set, 1, kStamp).has_value());
  }
  EXPECT_TRUE(nothingWritten());
}

}  // namespace
}  // namespace kelvane
