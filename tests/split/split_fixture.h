/*
 * Gives split tests a shared harness. SplitTest makes a fresh folder for each test, with src/ for
 * sources and out/ for volumes, enters out/ as a fixed drive, and fills in settings for a solid
 * split named "set". AddSource writes a file and appends its path to sources_. ListedSources reads
 * that list by reference, so sources added after SetUp still reach the next run. RunSplit builds a
 * new worker over the fixture's members on each call, and ReadVolumeFile walks a written volume
 * back into its info, headers and data so tests can check them.
 */
#pragma once
// What split tests share: a list of sources, a split in a temporary folder with the shared test
// doubles around it, and a reader for the volumes a split wrote.

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/volume_walker.h"
#include "run/run_control.h"
#include "split/split_thread.h"
#include "support/faulty_files.h"
#include "support/scripted_window.h"
#include "support/test_drives.h"
#include "support/volume_builder.h"

namespace kelvane::testing {

namespace fs = std::filesystem;

// The run's sources as a plain list.
class ListedSources final : public ItemSource {
 public:
  // Holds a reference, not a copy, so the vector must outlive this object; SplitTest ensures this
  // by declaring sources_ before items_.
  explicit ListedSources(const std::vector<std::string>& paths) : paths_(paths) {}
  std::optional<RunItem> ItemAt(int index) const override {
    // Any index outside the list, negative ones included, gives no item.
    if (index < 0 || index >= static_cast<int>(paths_.size())) return std::nullopt;
    return RunItem::WholeFile(paths_[static_cast<std::size_t>(index)]);
  }

 private:
  const std::vector<std::string>& paths_;
};

struct ReadPiece {
  TFileHeader header;
  std::string data;
};

struct ReadVolume {
  // Stays HeaderShortRead unless the walker's Open reports something else.
  HeaderResult opened = HeaderShortRead;
  TVolumeInfo info;
  std::vector<ReadPiece> pieces;
  // Byte size of the whole file as read, not the sum of its pieces.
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
  // Info is taken even when Open fails, so callers should check opened first.
  volume.info = walker.Info();
  while (walker.Next()) {
    const VolumePiece& piece = walker.Piece();
    // Each slice takes dataAvailable bytes from dataOffset in the same in-memory copy that the
    // walker reads.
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
    // The process id and the test name keep concurrent processes and different tests apart.
    // remove_all then clears anything a previous run left behind.
    root_ = fs::temp_directory_path() /
            ("kelva-split-" + std::to_string(::getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "src");
    fs::create_directories(root_ / "out");
    out_ = (root_ / "out").string();
    // Out/ is entered in the test drive table as a fixed drive, so the split has a known
    // destination drive.
    drives_.SetDrive(out_, {DriveFixed, std::int64_t{1} << 40, true});

    settings_.OperationType = kOperationSolidSplit;
    settings_.SetName = "set";
    settings_.DestinationPath = out_ + "/";
    settings_.MaxVolumeSize = 1457664;
    settings_.IOBlockSize = 64;
    settings_.EnableGap = kTrue;
    settings_.GapSize = 16384;
    // Set high so that, as the ReggedExt test shows, no volume number of an ordinary run exceeds
    // it and nothing is registered.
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

  // The environment holds raw pointers into this fixture, so it is valid only while the test runs.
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

  // Each call builds a new worker from the current settings_, so a test may change settings
  // between runs. runTotal is passed to the worker unchanged.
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
  ListedSources items_{sources_};
  TestDriveTable drives_;
  FaultyFileSystem files_;
};

}  // namespace kelvane::testing
