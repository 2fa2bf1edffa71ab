#include "combine/combine_thread.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "formats/crc32.h"
#include "formats/recovery_record.h"
#include "formats/volume_names.h"
#include "formats/volume_walker.h"
#include "run/transfer.h"
#include "run/worker_link.h"
#include "shell/message_texts.h"
#include "shell/sounds.h"

namespace kelvane {
namespace {

constexpr std::int64_t kBufferSlack = 1024;

std::string Text(int id) { return std::string(MessageText(id)); }

// A name a volume gives for a file to rebuild in the destination: a plain name, never a path.
bool IsPlainFileName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
  });
}

// The byte ranges of a file that pieces have covered, merged as they come.
class Coverage {
 public:
  void Add(std::int64_t offset, std::int64_t length) {
    if (length <= 0) return;
    std::int64_t begin = offset;
    std::int64_t end = offset + length;
    auto it = ranges_.upper_bound(begin);
    if (it != ranges_.begin() && std::prev(it)->second >= begin) --it;
    while (it != ranges_.end() && it->first <= end) {
      begin = std::min(begin, it->first);
      end = std::max(end, it->second);
      it = ranges_.erase(it);
    }
    ranges_.emplace(begin, end);
  }
  std::vector<DamagedRange> Gaps(std::int64_t size) const {
    std::vector<DamagedRange> gaps;
    std::int64_t at = 0;
    for (const auto& [begin, end] : ranges_) {
      if (begin >= size) break;
      if (begin > at) gaps.push_back({at, begin - at});
      at = std::max(at, end);
    }
    if (at < size) gaps.push_back({at, size - at});
    return gaps;
  }

 private:
  std::map<std::int64_t, std::int64_t> ranges_;  // begin -> end
};

}  // namespace

class TCombineThread::Job {
 public:
  Job(TSettingsRecord& settings, CombineEnvironment& environment, CombineReport& report,
      std::int64_t& runTotal, std::atomic<bool>& restartSearch)
      : s_(settings),
        env_(environment),
        link_(*environment.window, *environment.control),
        report_(report),
        runTotal_(runTotal),
        externalRestart_(restartSearch) {}

  void Run();
  void CleanUp();
  void Finish();

 private:
  enum class Step { Next, End };
  enum class Found { Volume, End };

  // A failure of the set in hand: shown with "Continue ?" (Yes goes on with the next set).
  struct SetFailure {
    std::string text;
  };

  bool Cancelled() {
    if (env_.control->Terminated()) {
      if (report_.result == RunResult::Done) report_.result = RunResult::Cancelled;
      return true;
    }
    return false;
  }

  MessageAnswer Ask(std::string text, int caption, MessageIcon icon,
                    MessageButtons buttons = MessageButtons::Ok) {
    return link_.Ask(std::move(text), caption, icon, buttons);
  }
  void Status(int kind, int argument = 0) { link_.Status(kind, argument); }

  void ResetItemState();
  bool ClassifySource(bool firstTime);
  void BeginSet();
  Found FindVolume();
  Step ProcessVolume();
  std::optional<SetFailure> WritePieces();
  std::optional<SetFailure> CopyPiece(const VolumePiece& piece, bool& volumeEnds);
  std::optional<SetFailure> WriteRecord(const std::string& file);
  std::optional<SetFailure> CompleteSet();
  std::optional<SetFailure> VerifyRepairedFile(bool& verified);
  Step FailSet(const SetFailure& failure);
  void ReportIncompleteSet();
  // Complete when every number up to the one marked last has been seen, however many volumes of
  // the set (or copies) turned up.
  bool SetComplete() const {
    if (volumeCount_ <= 0) return false;
    for (int number = 1; number <= volumeCount_; ++number) {
      if (!seenVolumes_.contains(number)) return false;
    }
    return true;
  }
  void Progress();

  TSettingsRecord& s_;
  CombineEnvironment& env_;
  WindowLink link_;
  CombineReport& report_;
  std::int64_t& runTotal_;
  std::atomic<bool>& externalRestart_;

  std::int64_t transfer_ = 0;
  std::vector<std::uint8_t> buffer_;
  std::vector<std::uint8_t> verifyBuffer_;
  std::int64_t overallBytes_ = 0;
  bool recordWritten_ = false;

  // The set in hand.
  bool setStarted_ = false;
  std::string namedVolume_;
  int diskOrdinal_ = 1;
  bool restartSearch_ = true;
  std::vector<std::string> matches_;
  std::size_t nextMatch_ = 0;
  std::optional<TTimeStamp> setIdentifier_;
  std::set<int> seenVolumes_;
  int volumeCount_ = 0;
  std::int64_t itemBytes_ = 0;
  std::int64_t setSize_ = 0;
  std::uint8_t setKind_ = 0;
  std::vector<FileIdentity> setVolumes_;  // the volumes of the set read so far
  std::vector<std::string> setFiles_;     // the files it rebuilt, in order
  std::map<std::string, std::int64_t> fileSizes_;
  std::map<std::string, Coverage> coverage_;
  std::set<std::string> damagedFiles_;
  std::set<std::string> confirmedTargets_;
  std::uint32_t repairCrc_ = 0;  // FileCRC of the last recovery piece

  std::unique_ptr<File> volume_;
  std::string volumePath_;
  std::unique_ptr<VolumeWalker> walker_;
  std::vector<DamagedRange> errorRanges_;
  bool pieceReadError_ = false;
  bool pieceHasErrors_ = false;

  struct Notice {
    std::string text;
    int caption;
    MessageIcon icon;
  };
  std::vector<Notice> notices_;  // shown after the clean-up, before the run is done
  void Report(std::string text) {
    notices_.push_back({std::move(text), MsgCaptionCriticalError, MessageIcon::Error});
  }
};

void TCombineThread::Job::ResetItemState() {
  setStarted_ = false;
  diskOrdinal_ = 1;
  restartSearch_ = true;
  matches_.clear();
  nextMatch_ = 0;
  setIdentifier_.reset();
  seenVolumes_.clear();
  volumeCount_ = 0;
  itemBytes_ = 0;
  setSize_ = 0;
  setKind_ = 0;
  setVolumes_.clear();
  setFiles_.clear();
  fileSizes_.clear();
  coverage_.clear();
  damagedFiles_.clear();
  confirmedTargets_.clear();
  errorRanges_.clear();
  pieceReadError_ = false;
  pieceHasErrors_ = false;
}

// The source drive decides between disk prompts (removable) and the Location dialog (fixed).
bool TCombineThread::Job::ClassifySource(bool firstTime) {
  const DriveKind kind = env_.disks->DriveKindOf(s_.SourcePath);
  if (kind == DriveMissing && firstTime) {
    Report(Text(MsgDiskMissing) + Text(MsgCombineFailed));
    report_.result = RunResult::Failed;
    return false;
  }
  s_.RemovableTarget = ToLongBool(kind != DriveFixed);
  return true;
}

// The set is the one of the volume the user named: its stamp is known before any search, so a
// volume of another set with the same base name is passed over whatever the directory order.
void TCombineThread::Job::BeginSet() {
  setStarted_ = true;
  namedVolume_ = s_.SourceFileName;
  std::unique_ptr<File> named = env_.files->Open(s_.SourceFileName, OpenMode::Read, nullptr);
  if (named) {
    VolumeWalker walker(*named);
    if (walker.Open() == HeaderOk) setIdentifier_ = walker.Info().SplitStamp;
  }
}

TCombineThread::Job::Found TCombineThread::Job::FindVolume() {
  for (;;) {
    if (externalRestart_.exchange(false)) restartSearch_ = true;
    if (restartSearch_) {
      restartSearch_ = false;
      nextMatch_ = 0;
      matches_.clear();
      const std::string base = ReplaceExtension(NamePart(s_.SourceFileName), "");
      for (std::string& name : env_.files->ListFiles(std::string(FolderPart(s_.SourceFileName)))) {
        const bool hidden = name.starts_with('.') && !base.starts_with('.');
        if (!hidden && (name == base || name.starts_with(base + "."))) {
          matches_.push_back(std::move(name));
        }
      }
    }
    if (nextMatch_ >= matches_.size()) {
      // Nothing more here: ask for the next disk, or for another place, until there is a disk.
      restartSearch_ = true;
      do {
        if (IsSet(s_.UseSounds) && env_.playSound) env_.playSound(SoundPrompt);
        Status(StatusPrompt, diskOrdinal_);
        if (Cancelled()) return Found::End;
        ClassifySource(false);
        s_.VolumeRoom = env_.disks->DiskFreeSpace(s_.SourcePath);
      } while (s_.VolumeRoom == -1);
      continue;
    }
    const std::string candidate =
        std::string(FolderPart(s_.SourceFileName)) + matches_[nextMatch_++];
    if (Cancelled()) return Found::End;
    Status(StatusReadingHeaders);
    std::unique_ptr<File> file = env_.files->Open(candidate, OpenMode::Read, nullptr);
    if (Cancelled()) return Found::End;
    if (!file) continue;
    auto walker = std::make_unique<VolumeWalker>(*file);
    if (walker->Open() != HeaderOk) continue;
    const TVolumeInfo& info = walker->Info();
    if (!setIdentifier_) setIdentifier_ = info.SplitStamp;
    if (info.SplitStamp != *setIdentifier_ || seenVolumes_.contains(info.VolumeNumber)) continue;

    s_.SourceFileName = candidate;
    s_.SourcePath = FolderPart(candidate);
    s_.VolumeNumber = info.VolumeNumber;
    link_.FileName(s_.VolumeFileName, s_.VolumeNumber);
    if (Cancelled()) return Found::End;
    volumePath_ = candidate;
    setVolumes_.push_back(env_.files->Identify(candidate));
    volume_ = std::move(file);
    walker_ = std::move(walker);
    return Found::Volume;
  }
}

TCombineThread::Job::Step TCombineThread::Job::FailSet(const SetFailure& failure) {
  volume_.reset();
  walker_.reset();
  report_.setsFailed++;
  report_.result = RunResult::Failed;
  const MessageAnswer answer = Ask(failure.text + " " + Text(MsgContinueQuestion), MsgCaptionError,
                                   MessageIcon::Question, MessageButtons::YesNo);
  if (answer != MessageAnswer::Yes) return Step::End;
  ++s_.FileIndex;
  ResetItemState();
  return Step::Next;
}

TCombineThread::Job::Step TCombineThread::Job::ProcessVolume() {
  const TVolumeInfo info = walker_->Info();
  setKind_ = info.SetKind;
  setSize_ = info.SetSize;
  if (seenVolumes_.empty() && info.SetKind != SetKindRecovery) {
    s_.VolumeRoom = env_.disks->DiskFreeSpace(s_.DestinationPath);
    if (s_.VolumeRoom < info.SetSize) return FailSet({Text(MsgNoSpaceOnTarget)});
  }
  if (std::optional<SetFailure> failure = WritePieces()) return FailSet(*failure);
  if (Cancelled()) return Step::End;

  // The end of a volume.
  diskOrdinal_ = 2;
  if (info.LastVolume != 0) volumeCount_ = info.VolumeNumber;
  seenVolumes_.insert(info.VolumeNumber);
  volume_.reset();
  walker_.reset();
  if (!SetComplete()) return Step::Next;
  if (std::optional<SetFailure> failure = CompleteSet()) return FailSet(*failure);
  return Step::Next;
}

std::optional<TCombineThread::Job::SetFailure> TCombineThread::Job::WritePieces() {
  VolumeWalker& walker = *walker_;
  for (;;) {
    Status(StatusReadingHeaders);
    const bool another = walker.Next();
    if (Cancelled()) return std::nullopt;
    if (!another) break;
    bool volumeEnds = false;
    if (std::optional<SetFailure> failure = CopyPiece(walker.Piece(), volumeEnds)) return failure;
    if (Cancelled() || volumeEnds) return std::nullopt;
  }
  if (!walker.EndedAtDataEnd()) {
    // Bytes that are no header before the end of the volume: whatever they held is lost. The
    // files' coverage check turns it into ranges once the set is complete.
    report_.damaged = true;
    notices_.push_back(
        {"The volume " + volumePath_ + " is damaged: it holds data that cannot be read as pieces.",
         MsgCaptionError, MessageIcon::Warning});
  }
  return std::nullopt;
}

std::optional<TCombineThread::Job::SetFailure> TCombineThread::Job::CopyPiece(
    const VolumePiece& piece, bool& volumeEnds) {
  const bool repair = piece.isRecovery;
  const std::string& name = piece.FileName();
  if (repair ? name.empty() || name.front() != '/' : !IsPlainFileName(name)) {
    return SetFailure{"The volume " + volumePath_ + " names the file \"" + name +
                      "\", which is not a plain file name; nothing was written for it."};
  }
  if (piece.PieceOffset() < 0 || piece.PieceSize() < 0 ||
      piece.PieceSize() > std::numeric_limits<std::int64_t>::max() - piece.PieceOffset()) {
    return SetFailure{"The volume " + volumePath_ + " is damaged: a piece of " + name +
                      " has an impossible offset or size."};
  }
  s_.VolumeFileName = repair ? name : s_.DestinationPath + name;
  const std::string& target = s_.VolumeFileName;
  if (repair && !confirmedTargets_.contains(target)) {
    // A recovery set names a full path by design: the user confirms it before anything changes.
    const MessageAnswer answer =
        Ask("These recovery volumes will patch the file " + target + ". Go on?",
            MsgCaptionActionRequest, MessageIcon::Question, MessageButtons::YesNo);
    if (answer != MessageAnswer::Yes) return SetFailure{"Nothing was patched in " + target + "."};
    confirmedTargets_.insert(target);
  }
  Status(StatusWorking);
  link_.FileName(target, s_.VolumeNumber);

  if (!repair) env_.files->CreateFolder(std::string(FolderPart(target)));
  // Never over a volume of the set, read already or still to come.
  const FileIdentity existing = env_.files->Identify(target);
  const std::string searched(FolderPart(s_.SourceFileName));
  const bool overVolume =
      std::any_of(setVolumes_.begin(), setVolumes_.end(),
                  [&](const FileIdentity& volume) { return existing.SameFileAs(volume); }) ||
      std::any_of(matches_.begin(), matches_.end(), [&](const std::string& candidate) {
        return existing.SameFileAs(env_.files->Identify(searched + candidate));
      });
  if (overVolume) return SetFailure{"The file " + target + " is one of the volumes being read."};
  // A repair patches an existing file only; a rebuilt file is created or completed.
  std::unique_ptr<File> output =
      env_.files->Open(target, repair ? OpenMode::ReadWrite : OpenMode::OpenOrCreate, nullptr);
  if (!output) return SetFailure{Text(MsgCannotOpenOriginal) + " (" + target + ")"};
  if (std::find(setFiles_.begin(), setFiles_.end(), target) == setFiles_.end()) {
    setFiles_.push_back(target);
    report_.rebuiltFiles.push_back(target);
  }
  if (repair) {
    repairCrc_ = piece.recovery.FileCRC;
  } else {
    fileSizes_.try_emplace(target, piece.header.FileSize);
  }

  const std::int64_t offset = piece.PieceOffset();
  const std::int64_t length = std::max<std::int64_t>(0, piece.PieceSize());
  if (!output->Seek(offset)) return SetFailure{Text(MsgCombineCriticalError)};
  if (runTotal_ == 0) runTotal_ = setSize_;
  if (Cancelled()) return std::nullopt;

  std::uint32_t crc = 0;
  std::int64_t done = 0;
  std::int64_t sourcePosition = piece.dataOffset;
  while (done < length) {
    const std::int64_t count = std::min(transfer_, length - done);
    // Past what the volume holds no read brings the piece's bytes (the trailer of a self-joining
    // volume is no piece data).
    const std::int64_t held =
        std::min(count, piece.dataAvailable - (sourcePosition - piece.dataOffset));
    const std::int64_t got = held > 0 ? volume_->Read(buffer_.data(), held) : 0;
    if (got < 0 || got == 0) {
      // An unreadable block is skipped in both files; a volume that ends inside the piece loses
      // the rest of it. Either way the bytes become a damaged range.
      const std::int64_t missing = got < 0 ? count : length - done;
      errorRanges_.push_back({offset + done, missing});
      pieceReadError_ = true;
      pieceHasErrors_ = true;
      done += missing;
      itemBytes_ += missing;
      overallBytes_ += missing;
      sourcePosition += missing;
      if (got == 0 || !volume_->Seek(sourcePosition) || !output->Seek(offset + done)) {
        volumeEnds = true;
        break;
      }
      continue;
    }
    sourcePosition += got;
    if (!WriteFully(*output, buffer_.data(), got)) return SetFailure{Text(MsgCombineCriticalError)};
    const bool first = done == 0;
    done += got;
    itemBytes_ += got;
    overallBytes_ += got;
    UpdateCRC32(buffer_.data(), static_cast<std::size_t>(got), crc, first, done == length);
    Progress();
    if (IsSet(s_.FlushDiskBuffers) && !output->Flush()) {
      return SetFailure{Text(MsgCombineCriticalError)};
    }
    if (IsSet(s_.VerifyDiskWrites) &&
        !ReadBackMatches(*output, buffer_.data(), got, verifyBuffer_)) {
      Ask(Text(MsgVerifyFailed), MsgCaptionError, MessageIcon::Error);
      errorRanges_.push_back({offset + done - got, got});
      pieceHasErrors_ = true;
    }
    env_.control->CheckPoint();
    if (Cancelled()) return std::nullopt;
  }
  if (!repair) {
    coverage_[target].Add(offset, length);
    if (!pieceReadError_ && crc != piece.header.PieceCRC) {
      Ask(Text(MsgPieceCrcFailed), MsgCaptionError, MessageIcon::Information);
      errorRanges_.push_back({offset, length});
      pieceHasErrors_ = true;
    }
  }
  pieceReadError_ = false;
  output.reset();
  if (pieceHasErrors_) {
    pieceHasErrors_ = false;
    if (std::optional<SetFailure> failure = WriteRecord(target)) return failure;
  }
  return std::nullopt;
}

std::optional<TCombineThread::Job::SetFailure> TCombineThread::Job::WriteRecord(
    const std::string& file) {
  damagedFiles_.insert(file);
  report_.damaged = true;
  std::string record = RecoveryRecordPath(file);
  // A record never lands on a file the set itself rebuilt.
  if (std::find(setFiles_.begin(), setFiles_.end(), record) != setFiles_.end()) {
    record = file + kRecoveryExtension;
  }
  const ProfileError error = AppendToRecoveryRecord(record, file, errorRanges_);
  errorRanges_.clear();
  if (error != ProfileError::kNone) {
    return SetFailure{"Unable to write the recovery record " + record + "."};
  }
  recordWritten_ = true;
  if (std::find(report_.recoveryRecords.begin(), report_.recoveryRecords.end(), record) ==
      report_.recoveryRecords.end()) {
    report_.recoveryRecords.push_back(record);
  }
  return std::nullopt;
}

std::optional<TCombineThread::Job::SetFailure> TCombineThread::Job::CompleteSet() {
  errorRanges_.clear();
  bool passed = true;
  if (setKind_ == SetKindRecovery) {
    if (std::optional<SetFailure> failure = VerifyRepairedFile(passed)) return failure;
  } else {
    for (const std::string& file : setFiles_) {
      const std::int64_t size = fileSizes_[file];
      // An older, longer file of the same name keeps no stale bytes.
      std::unique_ptr<File> output = env_.files->Open(file, OpenMode::ReadWrite, nullptr);
      if (!output || !output->Truncate(size)) return SetFailure{Text(MsgCombineCriticalError)};
      output.reset();
      // Whatever no piece covered is missing: it goes into the record like any damage.
      errorRanges_ = coverage_[file].Gaps(size);
      if (!errorRanges_.empty()) {
        Ask(Text(MsgPieceCrcFailed), MsgCaptionError, MessageIcon::Information);
        if (std::optional<SetFailure> failure = WriteRecord(file)) return failure;
      }
    }
  }
  if (passed && IsSet(s_.LaunchAfterRecombine)) {
    std::vector<std::string> launchable;
    for (const std::string& file : setFiles_) {
      if (!damagedFiles_.contains(file)) launchable.push_back(file);
    }
    std::sort(launchable.begin(), launchable.end());
    if (!launchable.empty() &&
        Ask(Text(MsgLaunchQuestion), MsgCaptionActionRequest, MessageIcon::Question,
            MessageButtons::YesNo) == MessageAnswer::Yes) {
      for (const std::string& file : launchable) {
        if (env_.launchFile) env_.launchFile(file);
      }
    }
  }
  report_.setsDone++;
  itemBytes_ = 0;
  link_.Progress(0, Percent(overallBytes_, runTotal_));
  ++s_.FileIndex;
  ResetItemState();
  return std::nullopt;
}

std::optional<TCombineThread::Job::SetFailure> TCombineThread::Job::VerifyRepairedFile(
    bool& verified) {
  std::unique_ptr<File> file = env_.files->Open(s_.VolumeFileName, OpenMode::Read, nullptr);
  if (!file) return SetFailure{Text(MsgCannotOpenOriginal)};
  std::uint32_t crc = 0xFFFFFFFFu;
  for (;;) {
    const std::int64_t got = file->Read(buffer_.data(), transfer_);
    if (got < 0) return SetFailure{Text(MsgCannotOpenOriginal)};
    UpdateCRC32(buffer_.data(), static_cast<std::size_t>(got), crc, false, false);
    if (got < transfer_) break;
  }
  verified = ~crc == repairCrc_;
  if (!verified) {
    report_.damaged = true;
    Ask(FormatMessageText(MsgWholeFileCrcFailed, {s_.VolumeFileName}), MsgCaptionMessage,
        MessageIcon::Warning);
  }
  return std::nullopt;
}

// The user gave up on a set: say which volumes it still lacks.
void TCombineThread::Job::ReportIncompleteSet() {
  if (!setStarted_ || seenVolumes_.empty()) return;
  std::string missing;
  const int last = volumeCount_ > 0 ? volumeCount_ : *seenVolumes_.rbegin();
  for (int number = 1; number <= last; ++number) {
    if (seenVolumes_.contains(number)) continue;
    missing += (missing.empty() ? "volume " : ", ") + std::to_string(number);
  }
  if (volumeCount_ == 0) {
    missing += (missing.empty() ? "" : " and ") + std::string("every volume after ") +
               std::to_string(last);
  }
  Report("The set of " + namedVolume_ + " is incomplete; missing: " + missing + ".");
}

void TCombineThread::Job::Progress() {
  link_.Progress(Percent(itemBytes_, setSize_), Percent(overallBytes_, runTotal_));
}

void TCombineThread::Job::Run() {
  if (Cancelled()) return;
  ResetItemState();
  if (env_.items->PrepareItem(s_.FileIndex)) return;
  if (!ClassifySource(true)) return;
  if (IsSet(s_.RemovableTarget)) {
    s_.VolumeNumber = 1;
    if (IsSet(s_.UseSounds) && env_.playSound) env_.playSound(SoundPrompt);
    Status(StatusPrompt, diskOrdinal_);
    if (Cancelled()) return;
  }
  transfer_ =
      TransferSize(s_.IOBlockSize, IsSet(s_.FlushDiskBuffers) || IsSet(s_.VerifyDiskWrites));
  buffer_.resize(static_cast<std::size_t>(transfer_ + kBufferSlack));

  while (!env_.items->PrepareItem(s_.FileIndex)) {
    ClassifySource(false);
    if (!setStarted_) BeginSet();
    if (FindVolume() == Found::End) {
      ReportIncompleteSet();
      return;
    }
    if (ProcessVolume() == Step::End) {
      ReportIncompleteSet();
      return;
    }
  }
  if (recordWritten_) {
    notices_.push_back(
        {Text(MsgRecoveryRecordWritten), MsgCaptionMessage, MessageIcon::Information});
  }
}

void TCombineThread::Job::CleanUp() {
  report_.unfinishedFiles = setFiles_;
  volume_.reset();
  walker_.reset();
  buffer_.clear();
  buffer_.shrink_to_fit();
  verifyBuffer_.clear();
  verifyBuffer_.shrink_to_fit();
  s_.FileIndex = 0;
}

// Every message comes before the window hears that the run is over.
void TCombineThread::Job::Finish() {
  for (Notice& notice : notices_) Ask(std::move(notice.text), notice.caption, notice.icon);
  if (IsSet(s_.UseSounds) && env_.playSound) env_.playSound(SoundFinish);
  Status(StatusDone, diskOrdinal_);
}

TCombineThread::TCombineThread(TSettingsRecord& settings, CombineEnvironment environment)
    : settings_(settings), environment_(std::move(environment)) {}

TCombineThread::~TCombineThread() = default;

void TCombineThread::Execute() {
  report_ = CombineReport{};
  environment_.control->WorkerStarted();
  Job job(settings_, environment_, report_, RunTotal, restartSearch_);
  job.Run();
  job.CleanUp();
  job.Finish();
  environment_.control->WorkerFinished();
}

}  // namespace kelvane
