#pragma once
// Opening, naming and removing files, behind an interface so that tests can make reads and writes
// fail where they choose. Paths are the platform's own (UTF-8 on Linux).

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/file.h"
#include "formats/output_file.h"

namespace kelvane {

enum class OpenMode {
  Read,            // an existing file, for reading
  CreateTruncate,  // a new or emptied file, for reading and writing; never through a symlink
  ReadWrite,       // an existing file, for reading and writing; never through a symlink
  OpenOrCreate,    // an existing file kept as it is, or a new one; never through a symlink
  CreateNew,       // a new file, for reading and writing; fails when the name exists at all
};

// A file's identity on its device, to tell whether two names are the same file, with its size
// and modification time, to tell whether it changed.
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool exists = false;
  std::int64_t size = -1;
  std::int64_t modifiedNanoseconds = 0;  // since the epoch

  bool SameFileAs(const FileIdentity& other) const {
    return exists && other.exists && device == other.device && inode == other.inode;
  }
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Null on failure, with the system's reason in `error`. The modes that write open regular
  // files only: a pipe or device in place of an output is refused, never written to. Result
  // files are never opened for writing under their final names: see BeginOutput.
  virtual std::unique_ptr<File> Open(const std::string& path, OpenMode mode,
                                     std::string* error) = 0;
  // Begins a result file that appears at `finalPath` only when it is published (the safe writer,
  // formats/output_file.h). `reopenable`: a named temporary that can be parked between uses.
  // Null on failure, with the system's reason in `error`.
  virtual std::unique_ptr<PendingFile> BeginOutput(const std::string& finalPath, bool reopenable,
                                                   std::string* error) = 0;
  // What is at the name, without following a link.
  virtual NameState Inspect(const std::string& path) = 0;
  virtual FileIdentity Identify(const std::string& path) = 0;
  virtual bool Exists(const std::string& path) = 0;
  // Creates the folder when missing (one level); true when it exists afterwards.
  virtual bool CreateFolder(const std::string& path) = 0;
  virtual bool Remove(const std::string& path) = 0;
  // Moves a file, also across file systems. An existing target is replaced only when `replace` is
  // set and it is a plain file.
  virtual bool Move(const std::string& from, const std::string& to, bool replace,
                    std::string* error) = 0;
  // Creates a new empty file with a unique name beginning with `prefix` in the temporary folder.
  virtual std::string CreateTemporaryFile(const std::string& prefix) = 0;
  // The names of the plain files in a folder, in name order.
  virtual std::vector<std::string> ListFiles(const std::string& folder) = 0;
  // Lets the file run as a program (a self-joining volume).
  virtual bool MakeExecutable(const std::string& path) = 0;
};

// The operating system's files.
class SystemFileSystem final : public FileSystem {
 public:
  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string* error) override;
  std::unique_ptr<PendingFile> BeginOutput(const std::string& finalPath, bool reopenable,
                                           std::string* error) override;
  NameState Inspect(const std::string& path) override { return InspectName(path); }
  FileIdentity Identify(const std::string& path) override;
  bool Exists(const std::string& path) override;
  bool CreateFolder(const std::string& path) override;
  bool Remove(const std::string& path) override;
  bool Move(const std::string& from, const std::string& to, bool replace,
            std::string* error) override;
  std::string CreateTemporaryFile(const std::string& prefix) override;
  std::vector<std::string> ListFiles(const std::string& folder) override;
  bool MakeExecutable(const std::string& path) override;
};

}  // namespace kelvane
