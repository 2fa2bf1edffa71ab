#pragma once
// An open file of the operating system behind the File interface: what the shell's file system
// and the self-joining stub hand out. Plain POSIX calls only, so that the stub compiles it in.

#if !defined(_WIN32)

#include <cstdint>

#include "formats/file.h"

namespace kelvane {

class PosixFile final : public File {
 public:
  // Takes over `fd`, which it closes.
  explicit PosixFile(int fd) : fd_(fd) {}
  ~PosixFile() override;
  PosixFile(const PosixFile&) = delete;
  PosixFile& operator=(const PosixFile&) = delete;

  // Both go on until everything is transferred, the end of the file is reached or an error
  // other than an interruption comes.
  std::int64_t Read(void* buffer, std::int64_t size) override;
  std::int64_t Write(const void* buffer, std::int64_t size) override;
  bool Seek(std::int64_t position) override;
  std::int64_t Position() const override;
  std::int64_t Size() const override;
  bool Flush() override;
  bool DropCachedPages(std::int64_t offset, std::int64_t length) override;
  bool Truncate(std::int64_t size) override;
  int LastError() const override { return error_; }

 private:
  // Keeps errno of a failed call; true when the call succeeded.
  bool Succeeded(bool succeeded);

  int fd_;
  int error_ = 0;
};

}  // namespace kelvane

#endif
