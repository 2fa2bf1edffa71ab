#include "shell/file_system.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>

#include "shell/posix_file.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

class FileSystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("kelva-files-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
  SystemFileSystem files_;
};

// What may stand where a file is written: a pipe or device is refused at once (writing to a pipe
// would wait for a reader forever), and a new file is never made over anything that exists.
TEST_F(FileSystemTest, WritingOpensOnlyRegularFiles) {
  std::ofstream(Path("file"), std::ios::binary) << "old";
  fs::create_symlink(Path("file"), Path("link"));
  ASSERT_EQ(::mkfifo(Path("pipe").c_str(), 0600), 0);
  const struct {
    const char* name;
    OpenMode mode;
    bool opens;
  } cases[] = {
      {"file", OpenMode::CreateTruncate, true},  {"file", OpenMode::CreateNew, false},
      {"link", OpenMode::CreateNew, false},      {"link", OpenMode::CreateTruncate, false},
      {"pipe", OpenMode::CreateTruncate, false}, {"pipe", OpenMode::ReadWrite, false},
      {"pipe", OpenMode::OpenOrCreate, false},   {"new", OpenMode::CreateNew, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto open = std::async(std::launch::async, [&] {
      std::string error;
      return files_.Open(Path(c.name), c.mode, &error) != nullptr;
    });
    ASSERT_EQ(open.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(open.get(), c.opens);
  }
  EXPECT_TRUE(fs::is_symlink(Path("link")));
}

TEST_F(FileSystemTest, IdentityTellsSizeAndModificationTime) {
  std::ofstream(Path("file"), std::ios::binary) << "12345";
  const FileIdentity before = files_.Identify(Path("file"));
  EXPECT_EQ(before.size, 5);
  fs::last_write_time(Path("file"), fs::last_write_time(Path("file")) + std::chrono::seconds(3));
  const FileIdentity after = files_.Identify(Path("file"));
  EXPECT_TRUE(after.SameFileAs(before));
  EXPECT_EQ(after.modifiedNanoseconds - before.modifiedNanoseconds, 3'000'000'000);
  EXPECT_FALSE(files_.Identify(Path("missing")).exists);
}

// A failed call keeps the system's reason, so that a message can name it.
TEST(PosixFileTest, AFailedWriteKeepsTheSystemsReason) {
  const int fd = open("/dev/full", O_WRONLY);
  if (fd < 0) GTEST_SKIP() << "no /dev/full here";
  PosixFile full(fd);
  EXPECT_EQ(full.LastError(), 0);
  const char byte = 'x';
  EXPECT_EQ(full.Write(&byte, 1), -1);
  EXPECT_EQ(full.LastError(), ENOSPC);
}

}  // namespace
}  // namespace kelvane
