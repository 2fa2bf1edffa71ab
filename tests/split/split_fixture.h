#pragma once
// What split tests share: a scripted window, a list of sources, a file system that fails on
// purpose, and a reader for the volumes a split wrote.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "formats/volume_walker.h"
#include "run/run_control.h"
#include "split/split_thread.h"

namespace kelvane::testing {

namespace fs = std::filesystem;

// Records every call and answers each message box as a script says (by default as a user who
// agrees: OK, Yes, Retry for Retry/Cancel, Abort for Abort/Retry/Ignore).
class ScriptedWindow final : public OperationWindow {
 public:
  std::function<MessageAnswer(const MessageRequest&)> answer;
  std::function<void(int disk)> onPrompt;
  std::function<void(int filePercent, int totalPercent)> onProgress;
  std::function<void(const std::string& path)> onFileName;
  std::function<void()> onLocation;
  std::string folderAnswer;

  std::vector<std::string> events;  // "prompt 2", "ask <text>", "file <path> <volume>", "done"
  std::vector<MessageRequest> asked;
  std::vector<int> prompts;
  int progressCalls = 0;

  MessageAnswer Ask(const MessageRequest& box) override {
    Log("ask " + box.text);
    asked.push_back(box);
    if (answer) return answer(box);
    switch (box.buttons) {
      case MessageButtons::Ok:
        return MessageAnswer::Ok;
      case MessageButtons::OkCancel:
        return MessageAnswer::Ok;
      case MessageButtons::YesNo:
      case MessageButtons::YesNoCancel:
        return MessageAnswer::Yes;
      case MessageButtons::AbortRetryIgnore:
        return MessageAnswer::Abort;
      case MessageButtons::RetryCancel:
        return MessageAnswer::Cancel;
    }
    return MessageAnswer::Ok;
  }
  void ShowStatus(int kind, int argument) override {
    if (kind == StatusPrompt) {
      Log("prompt " + std::to_string(argument));
      prompts.push_back(argument);
      if (onPrompt) onPrompt(argument);
    }
    if (kind == StatusDone) Log("done");
  }
  void ShowProgress(int filePercent, int totalPercent) override {
    ++progressCalls;
    if (onProgress) onProgress(filePercent, totalPercent);
  }
  void ShowFileName(const std::string& path, int volumeNumber) override {
    Log("file " + path + " " + std::to_string(volumeNumber));
    if (onFileName) onFileName(path);
  }
  void LocationClick() override {
    Log("location");
    if (onLocation) onLocation();
  }
  std::string BrowseForFolder(const std::string&, const std::string&) override {
    Log("browse");
    return folderAnswer;
  }

  // Forgets what was recorded and every script.
  void Reset() {
    answer = nullptr;
    onPrompt = nullptr;
    onProgress = nullptr;
    onFileName = nullptr;
    onLocation = nullptr;
    folderAnswer.clear();
    events.clear();
    asked.clear();
    prompts.clear();
    progressCalls = 0;
  }

  bool AskedStartingWith(std::string_view prefix) const {
    for (const auto& box : asked) {
      if (box.text.starts_with(prefix)) return true;
    }
    return false;
  }

 private:
  void Log(std::string event) {
    const std::lock_guard lock(mutex_);
    events.push_back(std::move(event));
  }
  std::mutex mutex_;
};

// The run's sources as a plain list.
class ListedSources final : public ItemSource {
 public:
  ListedSources(std::vector<std::string>& paths, TSettingsRecord& settings)
      : paths_(paths), settings_(settings) {}
  bool PrepareItem(int index) override {
    if (index < 0 || index >= static_cast<int>(paths_.size())) return true;
    settings_.SourceFileName = paths_[static_cast<std::size_t>(index)];
    settings_.SourcePath = fs::path(settings_.SourceFileName).parent_path().string() + "/";
    return false;
  }

 private:
  std::vector<std::string>& paths_;
  TSettingsRecord& settings_;
};

// A file whose reads or writes fail, or go wrong, from a given offset on.
class FaultyFile final : public File {
 public:
  struct Faults {
    std::int64_t failWriteAt = -1;  // a write reaching this offset fails
    std::int64_t failReadAt = -1;   // a read covering this offset fails
    std::int64_t endReadAt = -1;    // reads stop here, as if the file had shrunk
    bool corruptReadBack = false;   // reads of written bytes return other bytes
  };
  FaultyFile(std::unique_ptr<File> inner, Faults faults)
      : inner_(std::move(inner)), faults_(faults) {}

  std::int64_t Read(void* buffer, std::int64_t size) override {
    if (faults_.failReadAt >= 0 && Position() <= faults_.failReadAt &&
        Position() + size > faults_.failReadAt) {
      return -1;
    }
    if (faults_.endReadAt >= 0) {
      size = std::max<std::int64_t>(0, std::min(size, faults_.endReadAt - Position()));
    }
    const std::int64_t got = inner_->Read(buffer, size);
    if (faults_.corruptReadBack && got > 0) static_cast<std::uint8_t*>(buffer)[0] ^= 0xFF;
    return got;
  }
  std::int64_t Write(const void* buffer, std::int64_t size) override {
    if (faults_.failWriteAt >= 0 && Position() + size > faults_.failWriteAt) return -1;
    return inner_->Write(buffer, size);
  }
  bool Seek(std::int64_t position) override { return inner_->Seek(position); }
  std::int64_t Position() const override { return inner_->Position(); }
  std::int64_t Size() const override { return inner_->Size(); }
  bool Flush() override { return inner_->Flush(); }
  bool DropCachedPages(std::int64_t offset, std::int64_t length) override {
    return inner_->DropCachedPages(offset, length);
  }

 private:
  std::unique_ptr<File> inner_;
  Faults faults_;
};

// The real file system, with faults for the files whose name ends as a test says.
class FaultyFileSystem final : public FileSystem {
 public:
  std::map<std::string, FaultyFile::Faults> faultsByNameEnd;
  std::vector<std::string> failOpenNameEnds;

  std::unique_ptr<File> Open(const std::string& path, OpenMode mode, std::string* error) override {
    for (const auto& end : failOpenNameEnds) {
      if (path.ends_with(end)) {
        if (error != nullptr) *error = "refused by the test";
        return nullptr;
      }
    }
    auto file = real_.Open(path, mode, error);
    for (const auto& [end, faults] : faultsByNameEnd) {
      if (file && path.ends_with(end)) return std::make_unique<FaultyFile>(std::move(file), faults);
    }
    return file;
  }
  FileIdentity Identify(const std::string& path) override { return real_.Identify(path); }
  bool Exists(const std::string& path) override { return real_.Exists(path); }
  bool CreateFolder(const std::string& path) override { return real_.CreateFolder(path); }
  bool Remove(const std::string& path) override { return real_.Remove(path); }
  bool Move(const std::string& from, const std::string& to, bool replace,
            std::string* error) override {
    return real_.Move(from, to, replace, error);
  }
  std::string CreateTemporaryFile(const std::string& prefix) override {
    return real_.CreateTemporaryFile(prefix);
  }
  std::vector<std::string> ListFiles(const std::string& folder) override {
    return real_.ListFiles(folder);
  }
  bool MakeExecutable(const std::string& path) override { return real_.MakeExecutable(path); }

 private:
  SystemFileSystem real_;
};

struct ReadPiece {
  TFileHeader header;
  std::string data;
};

struct ReadVolume {
  HeaderResult opened = HeaderShortRead;
  TVolumeInfo info;
  std::vector<ReadPiece> pieces;
  std::int64_t size = 0;
};

inline std::string ReadWholeFile(const fs::path& path) {
  std::ifstream stream(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(stream), {});
}

inline void WriteWholeFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline ReadVolume ReadVolumeFile(const fs::path& path) {
  const std::string bytes = ReadWholeFile(path);
  MemoryFile file(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
  ReadVolume volume;
  volume.size = file.Size();
  VolumeWalker walker(file);
  volume.opened = walker.Open();
  volume.info = walker.Info();
  while (walker.Next()) {
    const VolumePiece& piece = walker.Piece();
    volume.pieces.push_back(
        {piece.header, bytes.substr(static_cast<std::size_t>(piece.dataOffset),
                                    static_cast<std::size_t>(piece.dataAvailable))});
  }
  return volume;
}

// Distinct, position-dependent bytes, so that a piece in the wrong place shows.
inline std::string Pattern(std::size_t size, int seed) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i)
    bytes[i] = static_cast<char>((i * 131 + static_cast<std::size_t>(seed) * 17 + i / 251) & 0xFF);
  return bytes;
}

// A split in a temporary folder: sources in src/, volumes in out/ on a drive of the test table.
class SplitTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("kelva-split-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "src");
    fs::create_directories(root_ / "out");
    out_ = (root_ / "out").string();
    drives_.SetDrive(out_, {DriveFixed, std::int64_t{1} << 40, true});

    settings_.OperationType = kOperationSolidSplit;
    settings_.SetName = "set";
    settings_.DestinationPath = out_ + "/";
    settings_.MaxVolumeSize = 1457664;
    settings_.IOBlockSize = 64;
    settings_.EnableGap = kTrue;
    settings_.GapSize = 16384;
    settings_.VolumeNumber = 1;
    settings_.FileIndex = 0;
    options_.ReggedExt = 1 << 30;
  }
  void TearDown() override { fs::remove_all(root_); }

  std::string AddSource(const std::string& name, const std::string& bytes) {
    const fs::path path = root_ / "src" / name;
    fs::create_directories(path.parent_path());
    WriteWholeFile(path, bytes);
    sources_.push_back(path.string());
    return path.string();
  }

  SplitEnvironment Environment() {
    SplitEnvironment environment;
    environment.window = &window_;
    environment.control = &control_;
    environment.items = &items_;
    environment.disks = &drives_;
    environment.files = &files_;
    environment.options = &options_;
    environment.programPath = "/usr/bin/kelva";
    return environment;
  }

  SplitReport RunSplit(std::int64_t runTotal = 0) {
    TSplitThread worker(settings_, Environment());
    worker.RunTotal = runTotal;
    worker.Execute();
    return worker.Report();
  }

  std::string Out(const std::string& name) const { return out_ + "/" + name; }

  fs::path root_;
  std::string out_;
  std::vector<std::string> sources_;
  TSettingsRecord settings_;
  TOptRecord options_;
  ScriptedWindow window_;
  RunControl control_;
  ListedSources items_{sources_, settings_};
  TestDriveTable drives_;
  FaultyFileSystem files_;
};

}  // namespace kelvane::testing
