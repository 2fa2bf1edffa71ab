#pragma once
// Combine tests make their volumes with the real split worker, then rebuild them into rebuilt/.

#include "combine/combine_thread.h"
#include "formats/profile_file.h"
#include "formats/recovery_record.h"
#include "split/split_fixture.h"

namespace kelvane::testing {

class CombineTest : public SplitTest {
 protected:
  void SetUp() override {
    SplitTest::SetUp();
    rebuilt_ = (root_ / "rebuilt").string();
    fs::create_directories(rebuilt_);
    drives_.SetDrive(rebuilt_, {DriveFixed, std::int64_t{1} << 40, true});
  }

  // Splits the sources added so far into out/ (solid unless told otherwise).
  void Split(std::int64_t maxVolumeSize, std::uint16_t type = kOperationSolidSplit) {
    settings_.OperationType = type;
    settings_.MaxVolumeSize = maxVolumeSize;
    ASSERT_EQ(RunSplit().result, RunResult::Done) << ::testing::PrintToString(window_.events);
    window_.Reset();
  }

  // `control` stands in for the fixture's own, for runs that are cancelled one after another.
  CombineReport Combine(std::vector<std::string> volumes, RunControl* control = nullptr) {
    combineSources_ = std::move(volumes);
    settings_.OperationType = kOperationCombine;
    settings_.DestinationPath = rebuilt_ + "/";
    ListedSources items(combineSources_);
    CombineEnvironment environment;
    environment.window = &window_;
    environment.control = control != nullptr ? control : &control_;
    environment.items = &items;
    environment.disks = &drives_;
    environment.files = &files_;
    environment.launchFile = [this](const std::string& path) {
      launched_.push_back(path);
      return true;
    };
    TCombineThread worker(settings_, environment);
    worker_ = &worker;
    worker.Execute();
    worker_ = nullptr;
    return worker.Report();
  }

  std::string Rebuilt(const std::string& name) const { return rebuilt_ + "/" + name; }

  ProfileFile Record(const std::string& name) const {
    ProfileFile record;
    EXPECT_EQ(ProfileFile::Load(Rebuilt(name), record), ProfileError::kNone);
    return record;
  }

  std::string rebuilt_;
  std::vector<std::string> combineSources_;
  std::vector<std::string> launched_;
  TCombineThread* worker_ = nullptr;  // while Combine() runs, for the window's scripts
};

}  // namespace kelvane::testing
