// The recovery round trip against the number of damaged ranges (250, 500, 1000, 2000):
//  - RecordPerPiece: the record written after each damaged piece, one range at a time, looking
//    up the record's name first each time (how the combine once wrote it: quadratic, since every
//    write replaces the whole record);
//  - RecordAtOnce: all ranges appended in one call;
//  - Combine: a combine of a set whose every piece fails its CRC-32, the record included (it
//    keeps a file's ranges and appends them in one call at the set's end);
//  - Recover: recovery volumes cut from an intact file for every range of a record.
// Each reports its time and the fitted growth (BigO); linear work shows as N, and the time per
// range stays flat. Files go to TMPDIR.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "combine/combine_thread.h"
#include "formats/recovery_record.h"
#include "run/operation_window.h"
#include "run/run_control.h"
#include "shell/disk_services.h"
#include "shell/file_system.h"
#include "split/recovery_job.h"
#include "split/split_thread.h"
#include "support/volume_builder.h"

namespace {

namespace fs = std::filesystem;

constexpr std::int64_t kRangeLength = 1000;
constexpr std::int64_t kRangeSpacing = 4096;

// A scratch folder for the whole program, removed at the end.
const fs::path& Scratch() {
  static const fs::path folder = [] {
    fs::path path =
        fs::temp_directory_path() / ("kelva-recovery-bench-" + std::to_string(getpid()));
    fs::remove_all(path);
    fs::create_directories(path);
    return path;
  }();
  return folder;
}

// Answers every question as a user who agrees, and shows nothing.
class QuietWindow final : public kelvane::OperationWindow {
 public:
  kelvane::MessageAnswer Ask(const kelvane::MessageRequest& box) override {
    switch (box.buttons) {
      case kelvane::MessageButtons::YesNo:
      case kelvane::MessageButtons::YesNoCancel:
        return kelvane::MessageAnswer::Yes;
      case kelvane::MessageButtons::AbortRetryIgnore:
        return kelvane::MessageAnswer::Abort;
      case kelvane::MessageButtons::RetryCancel:
        return kelvane::MessageAnswer::Cancel;
      default:
        return kelvane::MessageAnswer::Ok;
    }
  }
  void ShowStatus(int, int) override {}
  void ShowProgress(int, int) override {}
  void ShowFileName(const std::string&, int) override {}
  void LocationClick() override {}
  std::string BrowseForFolder(const std::string&, const std::string&) override { return {}; }
};

kelvane::DamagedRange RangeNumber(std::int64_t i) { return {i * kRangeSpacing, kRangeLength}; }

// The complexity's N and the time per range, for the figures the benchmarks are read by.
void CountRanges(benchmark::State& state, std::int64_t ranges) {
  state.SetComplexityN(ranges);
  state.counters["per_range"] = benchmark::Counter(
      static_cast<double>(ranges),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void RecordPerPiece(benchmark::State& state) {
  const std::int64_t ranges = state.range(0);
  const std::string rebuilt = (Scratch() / "per-piece.bin").string();
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(kelvane::RecoveryRecordPath(rebuilt));
    state.ResumeTiming();
    for (std::int64_t i = 0; i < ranges; ++i) {
      const std::string record = kelvane::RecoveryRecordPath(rebuilt);
      if (kelvane::AppendToRecoveryRecord(record, rebuilt, {RangeNumber(i)}) !=
          kelvane::ProfileError::kNone) {
        state.SkipWithError("the record could not be written");
        return;
      }
    }
  }
  CountRanges(state, ranges);
}

void RecordAtOnce(benchmark::State& state) {
  const std::int64_t ranges = state.range(0);
  const std::string rebuilt = (Scratch() / "at-once.bin").string();
  std::vector<kelvane::DamagedRange> all;
  for (std::int64_t i = 0; i < ranges; ++i) all.push_back(RangeNumber(i));
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove(kelvane::RecoveryRecordPath(rebuilt));
    state.ResumeTiming();
    if (kelvane::AppendToRecoveryRecord(kelvane::RecoveryRecordPath(rebuilt), rebuilt, all) !=
        kelvane::ProfileError::kNone) {
      state.SkipWithError("the record could not be written");
      return;
    }
  }
  CountRanges(state, ranges);
}

// One entry: the volume that names the set.
class OneVolume final : public kelvane::ItemSource {
 public:
  explicit OneVolume(std::string path) : path_(std::move(path)) {}
  std::optional<kelvane::RunItem> ItemAt(int index) const override {
    if (index != 0) return std::nullopt;
    return kelvane::RunItem::WholeFile(path_);
  }

 private:
  std::string path_;
};

void Combine(benchmark::State& state) {
  const std::int64_t ranges = state.range(0);
  const fs::path volumes = Scratch() / "damaged-set";
  const fs::path rebuilt = Scratch() / "rebuilt";
  fs::remove_all(volumes);
  fs::create_directories(volumes);
  // One volume of `ranges` pieces of a file, every piece with a CRC-32 that does not match.
  const std::string data(static_cast<std::size_t>(kRangeLength), 'd');
  const std::int64_t fileSize = ranges * kRangeLength;
  kelvane::VolumeBuilder volume(kelvane::VolumeInfo(kelvane::TTimeStamp{1, 740000},
                                                    kelvane::SetKindSolid, 1, true, fileSize));
  for (std::int64_t i = 0; i < ranges; ++i) {
    volume.Piece(kelvane::TFileHeader{fileSize, i * kRangeLength, kRangeLength,
                                      kelvane::CrcOf(data) ^ 1u, "damaged.bin"},
                 data);
  }
  std::ofstream((volumes / "set.s1").string(), std::ios::binary) << volume.Text();

  QuietWindow window;
  kelvane::SystemDiskServices disks;
  kelvane::SystemFileSystem files;
  const OneVolume items((volumes / "set.s1").string());
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(rebuilt);
    fs::create_directories(rebuilt);
    kelvane::TSettingsRecord settings;
    settings.OperationType = kelvane::kOperationCombine;
    settings.DestinationPath = rebuilt.string() + "/";
    settings.IOBlockSize = 65536;
    kelvane::RunControl control;
    kelvane::CombineEnvironment environment;
    environment.window = &window;
    environment.control = &control;
    environment.items = &items;
    environment.disks = &disks;
    environment.files = &files;
    kelvane::TCombineThread worker(settings, environment);
    state.ResumeTiming();
    worker.Execute();
    if (worker.Report().result != kelvane::RunResult::Done || !worker.Report().damaged) {
      state.SkipWithError("the damaged set was not combined");
      return;
    }
  }
  CountRanges(state, ranges);
}

void Recover(benchmark::State& state) {
  const std::int64_t ranges = state.range(0);
  const fs::path intact = Scratch() / "intact.bin";
  if (!fs::exists(intact)) {
    std::string bytes(static_cast<std::size_t>(2000 * kRangeSpacing), '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 131 + i / 251);
    std::ofstream(intact, std::ios::binary) << bytes;
  }
  kelvane::RecoveryJob job{intact.string(), "/home/user/", "intact.bin", {}};
  for (std::int64_t i = 0; i < ranges; ++i) {
    job.errors.push_back(std::to_string(i + 1) + "=" + kelvane::RangeText(RangeNumber(i)));
  }
  const fs::path out = Scratch() / "volumes";

  QuietWindow window;
  kelvane::SystemDiskServices disks;
  kelvane::SystemFileSystem files;
  kelvane::TOptRecord options;
  options.ReggedExt = 1 << 30;
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(out);
    fs::create_directories(out);
    kelvane::TSettingsRecord settings;
    settings.OperationType = kelvane::kOperationRecoveryVolumes;
    settings.SetName = "intact";
    settings.DestinationPath = out.string() + "/";
    settings.MaxVolumeSize = 1457664;
    settings.IOBlockSize = 65536;
    kelvane::RunControl control;
    kelvane::RecoveryItems items(job, settings.IOBlockSize);
    kelvane::SplitEnvironment environment;
    environment.window = &window;
    environment.control = &control;
    environment.items = &items;
    environment.disks = &disks;
    environment.files = &files;
    environment.options = &options;
    kelvane::TSplitThread worker(settings, environment);
    state.ResumeTiming();
    worker.Execute();
    if (worker.Report().result != kelvane::RunResult::Done) {
      state.SkipWithError("the recovery volumes could not be written");
      return;
    }
  }
  CountRanges(state, ranges);
}

// The figures of the fault report: 250, 500, 1000 and 2000 ranges.
void RangeCounts(benchmark::internal::Benchmark* benchmark) {
  for (const int ranges : {250, 500, 1000, 2000}) benchmark->Arg(ranges);
  benchmark->Unit(benchmark::kMillisecond)->Complexity();
}

BENCHMARK(RecordPerPiece)->Apply(RangeCounts);
BENCHMARK(RecordAtOnce)->Apply(RangeCounts);
BENCHMARK(Combine)->Apply(RangeCounts);
BENCHMARK(Recover)->Apply(RangeCounts);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  fs::remove_all(Scratch());
  return 0;
}
