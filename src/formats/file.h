#pragma once
// Files as the record coders and the engines see them: a byte stream with a position. Real files,
// memory files and files that fail on purpose in tests all sit behind this interface.

#include <cstdint>
#include <span>
#include <vector>

namespace kelvane {

class File {
 public:
  virtual ~File() = default;

  // Reads up to `size` bytes at the current position and moves past them. Returns the number of
  // bytes read, which is less than `size` only at the end of the file, or -1 on a read error.
  virtual std::int64_t Read(void* buffer, std::int64_t size) = 0;
  // Writes `size` bytes at the current position and moves past them. Returns the number written,
  // or -1 on a write error.
  virtual std::int64_t Write(const void* buffer, std::int64_t size) = 0;
  // Moves to an absolute position; false when the position cannot be reached (negative, or the
  // file cannot seek).
  virtual bool Seek(std::int64_t position) = 0;
  virtual std::int64_t Position() const = 0;
  // The file's current length in bytes, or -1 when it cannot be determined.
  virtual std::int64_t Size() const = 0;
  // Pushes what was written to the device. Files without a device have nothing to push.
  virtual bool Flush() { return true; }
  // Forgets cached copies of the range, so that the next read comes from the device.
  virtual bool DropCachedPages(std::int64_t /*offset*/, std::int64_t /*length*/) { return true; }
  // Cuts or extends the file to `size` bytes; the position stays.
  virtual bool Truncate(std::int64_t /*size*/) { return false; }
  // The system's error number of the last call that failed, so that a message can say why; 0 when
  // none failed or the file cannot tell.
  virtual int LastError() const { return 0; }
};

// Reads exactly `size` bytes; false when fewer could be read.
inline bool ReadFully(File& file, void* buffer, std::int64_t size) {
  return file.Read(buffer, size) == size;
}

// Writes exactly `size` bytes; false on a short or failed write.
inline bool WriteFully(File& file, const void* buffer, std::int64_t size) {
  return file.Write(buffer, size) == size;
}

// A file kept in memory. Writing past the end grows it; reading never goes past it.
class MemoryFile final : public File {
 public:
  MemoryFile() = default;
  explicit MemoryFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  explicit MemoryFile(std::span<const std::uint8_t> bytes) : bytes_(bytes.begin(), bytes.end()) {}

  std::int64_t Read(void* buffer, std::int64_t size) override;
  std::int64_t Write(const void* buffer, std::int64_t size) override;
  bool Seek(std::int64_t position) override;
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override { return static_cast<std::int64_t>(bytes_.size()); }
  bool Truncate(std::int64_t size) override;

  const std::vector<std::uint8_t>& Bytes() const { return bytes_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::int64_t position_ = 0;
};

}  // namespace kelvane
