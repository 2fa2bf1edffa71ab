#pragma once
// The one way a result file reaches its final name. It is written whole under a temporary name in
// the target's own folder (or under no name at all, where the file system can do that), then
// published by a rename that either takes a name that is still free or replaces exactly the file
// that the user agreed to replace. So:
//  - nothing is ever written through a link or into a file that is already there: whatever is at
//    the final name (a hard link, a symbolic link, the user's own file) is replaced as a name;
//  - a file that was not finished never appears under its final name;
//  - two runs cannot both take one free name, nor both replace one file.
//
//   auto out = OutputFile::Begin("/out/report.s1", {}, &error);
//   WriteFully(*out, data, size) ...
//   out->Publish({});                          // the name must be free
//   out->Publish({.replacing = agreed.key});   // replaces only the file agreed on
//
// Temporary names begin with a dot and end in a random tail, so that no volume search and no MIME
// glob ever matches one. The writer is POSIX only: the Windows stub has its own form of the same
// rules.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "formats/file.h"

namespace kelvane {

// A file's identity on its device.
struct FileKey {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  friend bool operator==(const FileKey&, const FileKey&) = default;
};

struct FileKeyHash {
  std::size_t operator()(const FileKey& key) const {
    return static_cast<std::size_t>(key.inode * 0x9E3779B97F4A7C15u ^ key.device);
  }
};

// What is at a name, looked at without following a link.
struct NameState {
  enum class Kind {
    kFree,     // nothing (a dangling link is not free: it is a link)
    kRegular,  // a regular file, hard-linked or not
    kLink,     // a symbolic link, whatever it points to
    kOther,    // a folder, a device, a FIFO or a socket: never replaced
  };
  Kind kind = Kind::kFree;
  FileKey key;             // of the name itself (a link's own), when it exists
  std::uint32_t mode = 0;  // permission bits
  std::int64_t size = 0;
  int error = 0;  // errno when the name could not be looked at (kOther then)
};
enum class OutputResult {
  kOk,
  kTaken,       // the name was to be free, and something is there
  kChanged,     // the file agreed on for replacement is no longer at the name
  kNotRegular,  // a folder, device, FIFO or socket is at the name (or a link where none may be)
  kFailed,      // the system refused: LastError() says why
};

struct PublishRule {
  // The file at the final name that may be replaced (its key as InspectName gave it when the user
  // agreed); nothing: the name must be free.
  std::optional<FileKey> replacing;
  // The permission bits the published file gets; nothing: those of the replaced file, or the
  // usual ones for a new file (0666 less the umask).
  std::optional<std::uint32_t> mode;
  // The data are pushed to the disk before the rename, and the rename after it.
  bool flush = false;
};

// A result file on its way to its final name. The engines write through this interface; the
// system's form is OutputFile, tests have their own.
class PendingFile : public File {
 public:
  // Gives the file its final name under `rule`. Once published the file stays open (a volume may
  // still be marked as the set's last); afterwards nothing is discarded. On failure the file is
  // still unpublished and may be published again (another rule) or discarded.
  virtual OutputResult Publish(const PublishRule& rule) = 0;
  virtual bool Published() const = 0;
  // Removes the temporary now; the file can no longer be published.
  virtual void Discard() = 0;
  // A reopenable file between uses: its descriptor is closed, and opened again by Resume, which
  // refuses a temporary name that no longer holds this file. A published file parked gives its
  // descriptor up for good.
  virtual bool Park() { return true; }
  virtual bool Resume() { return true; }
  // The permission bits it has now: those of a new file (0666 less the umask) until Publish.
  virtual std::uint32_t Mode() const { return 0644; }
  // The file's identity, for telling later whether a name still holds it.
  virtual FileKey Key() const = 0;
  virtual const std::string& FinalPath() const = 0;
};

#if !defined(_WIN32)

NameState InspectName(const std::string& path);

class OutputFile final : public PendingFile {
 public:
  struct Options {
    // A named temporary, which Park and Resume can close and open again: for outputs written
    // piece by piece among many others (the files of a combined set).
    bool reopenable = false;
  };

  // Begins the file that Publish will put at `finalPath`. Null on failure, with errno in *error.
  static std::unique_ptr<OutputFile> Begin(const std::string& finalPath, Options options,
                                           int* error);
  // Discards the file unless it was published.
  ~OutputFile() override;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  std::int64_t Read(void* buffer, std::int64_t size) override;
  std::int64_t Write(const void* buffer, std::int64_t size) override;
  bool Seek(std::int64_t position) override;
  std::int64_t Position() const override;
  std::int64_t Size() const override;
  bool Flush() override;
  bool DropCachedPages(std::int64_t offset, std::int64_t length) override;
  bool Truncate(std::int64_t size) override;
  int LastError() const override { return error_; }

  bool Park() override;
  bool Resume() override;
  OutputResult Publish(const PublishRule& rule) override;
  bool Published() const override { return published_; }
  void Discard() override;
  std::uint32_t Mode() const override;
  FileKey Key() const override { return key_; }
  const std::string& FinalPath() const override { return finalPath_; }

 private:
  OutputFile(std::string finalPath, int fd, std::string temporary, FileKey key);
  bool Succeeded(bool succeeded);
  OutputResult Fail(int error);
  OutputResult LinkUnderName(const std::string& name);
  OutputResult PublishNew(bool flush);
  OutputResult PublishReplacing(const FileKey& replacing, bool flush);
  void SyncFolder();

  std::string finalPath_;
  std::string folder_;
  int fd_ = -1;
  std::string temporary_;  // empty for a file without a name (O_TMPFILE)
  FileKey key_;
  bool published_ = false;
  int error_ = 0;
};

// A fresh name beside `path` for a temporary: ".kelva-" with a random tail, ".tmp".
std::string TemporaryNameBeside(const std::string& path);

// Writes a small file whole: Begin, write, Publish under `rule`. On failure the system's errno is
// in *error (when given) and nothing was published.
OutputResult WriteWholeFile(const std::string& path, std::string_view bytes,
                            const PublishRule& rule, int* error = nullptr);

// Writes a file of the user's own configuration or data folders (settings, MIME package, desktop
// entries). A regular file there is replaced; a symbolic link to a regular file that the user
// owns is followed, and its target replaced (dotfile managers keep such links); a missing name is
// created. Anything else (a folder, FIFO, device, dangling link, a link to another user's file)
// is refused with kNotRegular. The mode is that of the file replaced unless `mode` is given.
OutputResult WriteConfigFile(const std::string& path, std::string_view bytes,
                             std::optional<std::uint32_t> mode = std::nullopt,
                             int* error = nullptr);

#endif

}  // namespace kelvane
