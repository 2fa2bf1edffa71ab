/*
 * Each helper runs one engine synchronously over a MemoryFileSystem the caller has already filled.
 * It then runs CheckBounded and CheckNothingUnwrittenPublished on that same file system and
 * reports only whether the run succeeded. CombineDone wires a QuietWindow, a one-item OneEntry
 * source, a two-drive table and the files into a TCombineThread. StubDone instead gives StubRun a
 * MemoryStubSystem, which maps every system call onto the files, and a QuietDialog that reads no
 * input and chooses no volume. Both return false at once when the input holds no files.
 */
#pragma once
// The combine and the stub, each run once over a volume folder in memory with nobody to answer:
// every question takes its safe answer, every prompt for another volume cancels.

#include <string>
#include <vector>

#include "combine/combine_thread.h"
#include "engine_fuzz.h"
#include "shell/disk_services.h"
#include "stub/stub_run.h"
#include "support/test_drives.h"

namespace kelvane::fuzz {

// Ask maps each button set to its most cautious answer: Ok gets Ok, AbortRetryIgnore gets Abort,
// YesNo gets No, and any other set gets Cancel. The window keeps a reference to the RunControl, so
// the control must outlive it, as it does in CombineDone.
class QuietWindow final : public OperationWindow {
 public:
  explicit QuietWindow(RunControl& control) : control_(control) {}
  MessageAnswer Ask(const MessageRequest& box) override {
    switch (box.buttons) {
      case MessageButtons::Ok:
        return MessageAnswer::Ok;
      case MessageButtons::AbortRetryIgnore:
        return MessageAnswer::Abort;
      case MessageButtons::YesNo:
        return MessageAnswer::No;
      default:
        return MessageAnswer::Cancel;
    }
  }
  // Only a prompt status reacts, by ending the run; every other kind and the second argument are
  // ignored.
  void ShowStatus(int kind, int) override {
    if (kind == StatusPrompt) control_.Terminate();  // no further volume will ever come
  }
  void ShowProgress(int, int) override {}
  void ShowFileName(const std::string&, int) override {}
  void LocationClick() override {}
  std::string BrowseForFolder(const std::string&, const std::string&) override { return {}; }

 private:
  RunControl& control_;
};

// Only index 0 yields an item, the whole file at the given path; every other index yields nullopt,
// so the source lists exactly one item.
class OneEntry final : public ItemSource {
 public:
  explicit OneEntry(std::string path) : path_(std::move(path)) {}
  std::optional<RunItem> ItemAt(int index) const override {
    if (index != 0) return std::nullopt;
    return RunItem::WholeFile(path_);
  }

 private:
  std::string path_;
};

// True when the combine ended "done" without damage.
inline bool CombineDone(const Input& input, MemoryFileSystem& files) {
  // With no files there is no first name to start from, so the run is skipped and reported as not
  // done.
  if (input.files.empty()) return false;
  TSettingsRecord settings;
  settings.OperationType = kOperationCombine;
  settings.IOBlockSize = input.blockSize;
  settings.FlushDiskBuffers = ToLongBool(input.flush);
  settings.DestinationPath = kDestination;
  RunControl control;
  QuietWindow window(control);
  // The combine starts from the first decoded file, named inside the kVolumes folder.
  OneEntry entry(kVolumes + input.files.front().first);
  TestDriveTable drives;
  drives.SetDrive("/vol", {DriveFixed, kFreeSpace, true});
  drives.SetDrive("/dest", {DriveFixed, kFreeSpace, true});
  // The environment holds raw pointers to these locals, so the worker must finish before they go
  // out of scope; Execute below runs to completion on this thread.
  CombineEnvironment environment;
  environment.window = &window;
  environment.control = &control;
  environment.items = &entry;
  environment.disks = &drives;
  environment.files = &files;
  TCombineThread worker(settings, environment);
  worker.Execute();
  // These checks come before the report is read, so they apply to failed and cancelled runs as
  // well.
  CheckBounded(files);
  CheckNothingUnwrittenPublished(input, files);
  return worker.Report().result == RunResult::Done && !worker.Report().damaged;
}

// No line is ever read and no other volume is ever chosen. Yes/no messages get EndOfInput and all
// others get Ok.
class QuietDialog final : public StubDialog {
 public:
  void Write(std::string_view) override {}
  bool ReadLine(std::string&) override { return false; }
  StubAnswer Ask(const StubMessage& message) override {
    return message.yesNo ? StubAnswer::EndOfInput : StubAnswer::Ok;
  }
  bool ChooseVolume(std::string&) override { return false; }
  bool HasOwnerWindow() override { return false; }
  bool HasProgramFor(const std::string&) override { return false; }
  void OpenWithShell(const std::string&) override {}
};

class MemoryStubSystem final : public StubSystem {
 public:
  MemoryStubSystem(MemoryFileSystem& files, std::string ownPath)
      : files_(files), ownPath_(std::move(ownPath)) {}
  std::string TempFolder() override { return "/tmp/"; }
  std::string OwnPath() override { return ownPath_; }
  std::string CurrentFolder() override { return current_; }
  // An unknown folder leaves the current folder unchanged and reports failure.
  bool ChangeFolder(const std::string& path) override {
    if (!files_.HasFolder(path)) return false;
    current_ = path;
    return true;
  }
  // Nothing is created; the call succeeds only for a folder that already exists.
  bool CreateFolder(const std::string& path) override { return files_.HasFolder(path); }
  // A name matches when it starts with the base plus a dot. For example, base "set" matches
  // "set.s1" but not "settings" or "set" alone. The order follows ListFiles.
  std::vector<std::string> FindVolumes(const std::string& folder,
                                       const std::string& base) override {
    std::vector<std::string> names;
    for (std::string& name : files_.ListFiles(folder)) {
      if (name.starts_with(base + ".")) names.push_back(std::move(name));
    }
    return names;
  }
  std::unique_ptr<File> OpenVolume(const std::string& path) override {
    return files_.Open(path, OpenMode::Read, nullptr);
  }
  std::unique_ptr<PendingFile> BeginOutput(const std::string& path) override {
    return files_.BeginOutput(path, true, nullptr);
  }
  NameState Inspect(const std::string& path) override { return files_.Inspect(path); }
  bool SameFile(const std::string& a, const std::string& b) override {
    return files_.Identify(a).SameFileAs(files_.Identify(b));
  }
  std::string RecordName(const std::string& name) override { return name; }
  std::string DrivePart(const std::string&) override { return "/"; }
  // Only the empty path counts as a missing drive; every other path is fixed.
  DriveKind DriveKindOf(const std::string& path) override {
    return path.empty() ? DriveMissing : DriveFixed;
  }
  std::int64_t DiskFreeSpace(const std::string&) override { return kFreeSpace; }
  std::string LongDisplayName(const std::string& path) override { return path; }

 private:
  MemoryFileSystem& files_;
  std::string ownPath_;
  std::string current_ = kVolumes;
};

// True when the stub ended with success.
inline bool StubDone(const Input& input, MemoryFileSystem& files) {
  if (input.files.empty()) return false;
  MemoryStubSystem system(files, kVolumes + input.files.front().first);
  QuietDialog dialog;
  // The stub runs with the single argument "/dest", and only StubExitDone counts as success.
  const int code = StubRun(system, dialog).Run({"/dest"});
  CheckBounded(files);
  CheckNothingUnwrittenPublished(input, files);
  return code == StubExitDone;
}

}  // namespace kelvane::fuzz
