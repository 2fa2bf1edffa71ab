#pragma once
// File systems for tests: one that passes every call on to another, as the base of doubles that
// change a few calls, and one over the real files that fails reads, writes or opens where a test
// says.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "shell/file_system.h"

namespace kelvane {

// The operating system's files, for doubles that forward to them.
FileSystem& SystemFiles();

// Passes every call on to `inner`; a double overrides only what it changes.
class ForwardingFileSystem : public FileSystem {
 public:
  explicit ForwardingFileSystem(FileSystem& inner = SystemFiles()) : inner_(inner) {}

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string* error) override {
    return inner_.Open(path, mode, error);
  }
  std::unique_ptr<PendingFile> BeginOutput(const std::string& finalPath, bool reopenable,
                                           std::string* error) override {
    return inner_.BeginOutput(finalPath, reopenable, error);
  }
  NameState Inspect(const std::string& path) override { return inner_.Inspect(path); }
  FileIdentity Identify(const std::string& path) override { return inner_.Identify(path); }
  bool Exists(const std::string& path) override { return inner_.Exists(path); }
  bool CreateFolder(const std::string& path) override { return inner_.CreateFolder(path); }
  bool Remove(const std::string& path) override { return inner_.Remove(path); }
  bool Move(const std::string& from, const std::string& to, bool replace,
            std::string* error) override {
    return inner_.Move(from, to, replace, error);
  }
  std::string CreateTemporaryFile(const std::string& prefix) override {
    return inner_.CreateTemporaryFile(prefix);
  }
  std::vector<std::string> ListFiles(const std::string& folder) override {
    return inner_.ListFiles(folder);
  }
  bool MakeExecutable(const std::string& path) override { return inner_.MakeExecutable(path); }

 private:
  FileSystem& inner_;
};

// What a faulty file does wrong.
struct FileFaults {
  std::int64_t failWriteAt = -1;  // a write reaching this offset fails
  std::int64_t failReadAt = -1;   // a read covering this offset fails
  std::int64_t endReadAt = -1;    // reads stop here, as if the file had shrunk
  bool corruptReadBack = false;   // reads of written bytes return other bytes
};

// A file whose reads or writes fail, or go wrong, from a given offset on.
class FaultyFile final : public File {
 public:
  using Faults = FileFaults;
  FaultyFile(std::unique_ptr<File> inner, Faults faults)
      : inner_(std::move(inner)), faults_(faults) {}

  std::int64_t Read(void* buffer, std::int64_t size) override;
  std::int64_t Write(const void* buffer, std::int64_t size) override;
  bool Seek(std::int64_t position) override { return inner_->Seek(position); }
  std::int64_t Position() const override { return inner_->Position(); }
  std::int64_t Size() const override { return inner_->Size(); }
  bool Flush() override { return inner_->Flush(); }
  bool DropCachedPages(std::int64_t offset, std::int64_t length) override {
    return inner_->DropCachedPages(offset, length);
  }
  bool Truncate(std::int64_t size) override { return inner_->Truncate(size); }

 private:
  std::unique_ptr<File> inner_;
  Faults faults_;
};

// A result file on its way to its name, with the faults of FaultyFile. `inner` publishes.
class FaultyPendingFile final : public PendingFile {
 public:
  FaultyPendingFile(std::unique_ptr<PendingFile> inner, FileFaults faults);
  std::int64_t Read(void* buffer, std::int64_t size) override { return file_.Read(buffer, size); }
  std::int64_t Write(const void* buffer, std::int64_t size) override {
    return file_.Write(buffer, size);
  }
  bool Seek(std::int64_t position) override { return file_.Seek(position); }
  std::int64_t Position() const override { return file_.Position(); }
  std::int64_t Size() const override { return file_.Size(); }
  bool Flush() override { return file_.Flush(); }
  bool Truncate(std::int64_t size) override { return file_.Truncate(size); }
  OutputResult Publish(const PublishRule& rule) override { return pending_.Publish(rule); }
  bool Published() const override { return pending_.Published(); }
  void Discard() override { pending_.Discard(); }
  bool Park() override { return pending_.Park(); }
  bool Resume() override { return pending_.Resume(); }
  std::uint32_t Mode() const override { return pending_.Mode(); }
  FileKey Key() const override { return pending_.Key(); }
  const std::string& FinalPath() const override { return pending_.FinalPath(); }

 private:
  PendingFile& pending_;  // owned by file_
  FaultyFile file_;
};

// The real file system, with faults for the files whose name ends as a test says.
class FaultyFileSystem final : public ForwardingFileSystem {
 public:
  std::map<std::string, FaultyFile::Faults> faultsByNameEnd;
  std::vector<std::string> failOpenNameEnds;

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string* error) override;
  std::unique_ptr<PendingFile> BeginOutput(const std::string& finalPath, bool reopenable,
                                           std::string* error) override;
};

}  // namespace kelvane
