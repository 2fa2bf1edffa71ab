#include "combine/combine_thread.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "combine/repair_journal.h"
#include "formats/checked_int.h"
#include "formats/crc32.h"
#include "formats/printable_text.h"
#include "formats/recovery_record.h"
#include "formats/set_ledger.h"
#include "formats/volume_names.h"
#include "formats/volume_walker.h"
#include "run/failure.h"
#include "run/output_consent.h"
#include "run/transfer.h"
#include "run/worker_link.h"
#include "shell/desktop_files.h"
#include "shell/message_texts.h"
#include "shell/sounds.h"

namespace kelvane {
namespace {

constexpr std::int64_t kBufferSlack = 1024;

std::string Message(int id, std::initializer_list<std::string_view> arguments = {}) {
  return FormatMessageText(id, arguments);
}

// A file and, when there is one, the system's reason it could not be used.
std::string WithReason(const std::string& path, const std::string& reason) {
  const std::string shown = PrintableText(path);
  return reason.empty() ? shown : shown + ": " + reason;
}

// The system's reason for the last failure of `file`; empty when it cannot tell.
std::string ReasonOf(const File& file) {
  return file.LastError() != 0 ? ErrnoText(file.LastError()) : std::string();
}

// Problems of a set beyond this many are summed up, not listed: a hostile set may have thousands.
constexpr std::size_t kProblemsShown = 10;

std::vector<DamagedRange> AsDamagedRanges(const std::vector<ByteRange>& ranges) {
  std::vector<DamagedRange> damaged;
  for (const ByteRange& range : ranges) damaged.push_back({range.offset, range.length});
  return damaged;
}

}  // namespace

// One combine of the listed sets: what Execute runs.
class TCombineThread::Combiner {
 public:
  Combiner(const TSettingsRecord& settings, CombineEnvironment& environment, CombineReport& report,
           std::int64_t& runTotal, Search& search)
      : s_(settings),
        env_(environment),
        link_(*environment.window, *environment.control),
        consent_(link_, *environment.files),
        report_(report),
        runTotal_(runTotal),
        search_(search) {}

  void Run();
  void CleanUp();
  void Finish();

 private:
  enum class Step { Next, End };
  enum class Found { Volume, SetComplete, NoSuchSet, End };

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
  void ShowStatus(int kind, int argument = 0) { link_.Status(kind, argument); }

  void ResetItemState();
  void NoteRunSets();
  // The search goes by `volume` from now on; the window sees it there.
  void SearchBy(const std::string& volume);
  // Takes up what the window's Location dialog chose, if anything.
  bool TakeRestart();
  // Notes for the prompt which volume the search lacks.
  void NoteWantedVolume();
  std::string SearchFolder() const { return std::string(FolderPart(searchedVolume_)); }
  bool ClassifySource(bool firstTime);
  void BeginSet(const RunItem& entry);
  Failure CatalogSetMissing() const;
  Found FindVolume();
  Step ProcessVolume();
  Status WritePieces();
  // What copying a piece's data brought.
  struct CopiedRange {
    std::uint32_t crc = 0;    // of the bytes that arrived
    bool readError = false;   // a block could not be read: its range is damaged
    bool volumeEnds = false;  // nothing after this piece can be read from the volume
    bool cancelled = false;   // the run was cancelled before the piece was done
  };
  Status CopyPiece(const VolumePiece& piece, bool& volumeEnds);
  // The file a piece goes into, open until the piece is done (Leave parks it again).
  Result<File*> OpenTarget(const std::string& target, bool repair);
  void LeaveTarget();
  // Before the first byte: every file the sets in the list name that is in the destination
  // already is asked about.
  bool AskAboutTargets();
  std::vector<std::string> TargetsOfEntry(const RunItem& entry);
  // Puts a rebuilt file in place, `length` bytes long.
  Status PublishTarget(const std::string& target, std::int64_t length);
  // The set in hand ends unfinished: its complete files are put in place, the rest discarded.
  void SettleUnfinishedSet();
  Result<CopiedRange> CopyRange(const VolumePiece& piece, File& output);
  Status CopyAhead(const VolumePiece& piece, File& output, std::int64_t& done,
                   std::int64_t& sourcePosition, CopiedRange& copied);
  void CheckPiece(const VolumePiece& piece, const LedgerPiece& entry, const CopiedRange& copied);
  Status CheckTarget(const std::string& target, bool repair);
  Status ConfirmPatch(const std::string& target);
  Status AcceptRepairPiece(const VolumePiece& piece);
  void UndoRepair();
  // Keeps the damaged ranges of a file for its recovery record; KeepPieceDamage those of the
  // piece in hand. WriteRecords appends what was kept, one call per file, so that a set of many
  // damaged pieces costs one replacement of each record, not one per piece.
  void KeepDamage(const std::string& file, std::vector<DamagedRange> ranges);
  void KeepPieceDamage();
  Status WriteRecords();
  Status CompleteSet();
  Status VerifyRepairedFile(bool& verified);
  void ReportSetProblems();
  // A failure of the set in hand: shown with "Continue ?" (Yes goes on with the next set), the
  // detail (which file, the system's reason) on a line of its own.
  Step FailSet(const Failure& failure);
  void ReportIncompleteSet();
  void Progress();

  const TSettingsRecord& s_;
  CombineEnvironment& env_;
  WindowLink link_;
  OutputConsent consent_;
  CombineReport& report_;
  std::int64_t& runTotal_;
  Search& search_;

  // Where the run is: the entry of the list whose set it rebuilds, the volume the search goes by
  // (the entry's, then each one found, or where the user pointed), the volume being read and the
  // file being written.
  int entryIndex_ = 0;
  std::string destination_;  // where rebuilt files go; ends in a separator
  std::string searchedVolume_;
  bool removable_ = false;  // the source drive takes disks that the user changes
  int volumeNumber_ = 1;
  std::string target_;

  std::int64_t block_ = 0;     // IOBlockSize as the run started
  std::int64_t transfer_ = 0;  // bytes per read and write
  // One buffer for the run; it grows to a transfer only when a piece is that large, so a run of
  // small pieces never touches a megabyte. nullptr when the memory cannot be had.
  TransferBuffer buffer_;
  std::uint8_t* Buffer(std::int64_t bytes) {
    return buffer_.Grow(bytes + kBufferSlack, transfer_ + kBufferSlack);
  }
  Failure NoMemoryFor(std::int64_t bytes) const {
    return Failure{Message(MsgCombineCriticalError),
                   Message(MsgNoMemoryForTransfer, {std::to_string(bytes)})};
  }
  std::vector<std::uint8_t> verifyBuffer_;
  std::unique_ptr<ReadAhead> readAhead_;  // for pieces of several transfers
  std::int64_t overallBytes_ = 0;
  bool recordWritten_ = false;
  // What the run reads and writes, across its sets: the identities of the sets in its list, the
  // volumes it read, and each file it rebuilt with the set it came from.
  std::vector<TTimeStamp> runSets_;
  std::unordered_set<FileKey, FileKeyHash> runVolumes_;
  std::unordered_map<FileKey, TTimeStamp, FileKeyHash> runRebuilt_;

  // The set in hand.
  bool setStarted_ = false;
  std::string namedVolume_;
  int diskOrdinal_ = 1;
  bool restartSearch_ = true;
  bool searchGaveUp_ = false;  // the user gave up looking for a volume of the set
  bool setKept_ = false;       // the user kept a file of the set in hand: no failure of the set
  std::vector<std::string> matches_;
  std::size_t nextMatch_ = 0;
  std::optional<TTimeStamp> setIdentifier_;
  std::optional<TTimeStamp> catalogStamp_;  // the set a catalog's item names
  SetLedger ledger_;
  std::int64_t itemBytes_ = 0;
  std::int64_t setSize_ = 0;
  std::vector<std::string> setFiles_;  // the files it rebuilt, in order
  // The set's files on their way to their names, and what each may replace there.
  struct PendingTarget {
    std::unique_ptr<PendingFile> file;
    PublishRule rule;
  };
  std::unordered_map<std::string, PendingTarget> pending_;
  PendingTarget* openTarget_ = nullptr;  // the target of the piece in hand
  std::unique_ptr<File> repairFile_;     // the file a recovery piece patches in place
  std::set<std::string> damagedFiles_;
  std::set<std::string> confirmedTargets_;
  std::uint32_t repairCrc_ = 0;              // FileCRC of the last recovery piece
  std::optional<std::string> repairTarget_;  // the one file a recovery set patches
  std::int64_t repairSizeAtStart_ = 0;
  std::unique_ptr<RepairJournal> journal_;  // what the patches replaced, until the repair ends

  std::unique_ptr<File> volume_;
  std::string volumePath_;
  std::unordered_set<std::string> damagedPieceKeys_;  // file '\0' volume, as in damagedPieces
  std::unique_ptr<VolumeWalker> walker_;
  std::vector<DamagedRange> errorRanges_;  // of the piece in hand
  bool pieceHasErrors_ = false;
  // Damaged ranges that wait for the set's end (or any other way out) to go into the records, by
  // file in the order of their first damage.
  std::vector<std::pair<std::string, std::vector<DamagedRange>>> keptDamage_;
  std::map<std::string, std::size_t, std::less<>> keptDamageIndex_;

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

void TCombineThread::Combiner::ResetItemState() {
  setStarted_ = false;
  setKept_ = false;
  diskOrdinal_ = 1;
  restartSearch_ = true;
  matches_.clear();
  nextMatch_ = 0;
  setIdentifier_.reset();
  catalogStamp_.reset();
  ledger_ = SetLedger();
  itemBytes_ = 0;
  setSize_ = 0;
  setFiles_.clear();
  damagedFiles_.clear();
  confirmedTargets_.clear();
  errorRanges_.clear();
  pieceHasErrors_ = false;
  pending_.clear();
  openTarget_ = nullptr;
  repairFile_.reset();
  repairTarget_.reset();
  repairSizeAtStart_ = 0;
  journal_.reset();
}

// The sets of every entry of the list, as far as their named volumes can be read now: no set's
// rebuilt file may land on a volume of another set of the run that is still to be read.
void TCombineThread::Combiner::NoteRunSets() {
  for (int index = 0; const std::optional<RunItem> entry = env_.items->ItemAt(index); ++index) {
    std::unique_ptr<File> named = env_.files->Open(entry->path, OpenMode::Read, nullptr);
    TVolumeInfo info;
    if (named && ReadVolumeHeader(*named, info)) runSets_.push_back(info.SplitStamp);
  }
}

void TCombineThread::Combiner::SearchBy(const std::string& volume) {
  searchedVolume_ = volume;
  const std::lock_guard lock(search_.mutex);
  search_.volume = volume;
}

void TCombineThread::Combiner::NoteWantedVolume() {
  const std::vector<NumberRange> missing = ledger_.MissingNumbers();
  Wanted wanted;
  std::int64_t number = 1;
  if (!missing.empty()) {
    number = missing.front().first;
  } else if (ledger_.VolumeCount() > 0) {
    number = std::int64_t{ledger_.HighestNumber()} + 1;
    wanted.orLater = !ledger_.LastKnown();
  }
  wanted.name = ReplaceExtension(NamePart(searchedVolume_), ".s" + std::to_string(number));
  const std::lock_guard lock(search_.mutex);
  search_.wanted = std::move(wanted);
}

bool TCombineThread::Combiner::TakeRestart() {
  std::optional<std::string> volume;
  {
    const std::lock_guard lock(search_.mutex);
    volume.swap(search_.restartFrom);
  }
  if (!volume) return false;
  if (env_.searchRestarted) env_.searchRestarted(*volume);
  SearchBy(*volume);
  return true;
}

// The source drive decides between disk prompts (removable) and the Location dialog (fixed).
bool TCombineThread::Combiner::ClassifySource(bool firstTime) {
  const DriveKind kind = env_.disks->DriveKindOf(SearchFolder());
  if (kind == DriveMissing && firstTime) {
    Report(Message(MsgDiskMissing) + Message(MsgCombineFailed));
    report_.result = RunResult::Failed;
    return false;
  }
  removable_ = kind != DriveFixed;
  const std::lock_guard lock(search_.mutex);
  search_.removable = removable_;
  return true;
}

// The set is the one of the volume the user named, or the one a catalog's item names: its stamp
// is known before any search, so a volume of another set with the same base name is passed over
// whatever the directory order.
void TCombineThread::Combiner::BeginSet(const RunItem& entry) {
  setStarted_ = true;
  namedVolume_ = searchedVolume_;
  catalogStamp_ = entry.setStamp;
  if (catalogStamp_) {
    setIdentifier_ = *catalogStamp_;
    return;
  }
  std::unique_ptr<File> named = env_.files->Open(namedVolume_, OpenMode::Read, nullptr);
  TVolumeInfo info;
  if (named && ReadVolumeHeader(*named, info)) setIdentifier_ = info.SplitStamp;
}

// A catalog's item whose set has no volume in its folder: the volumes there that carry its name
// are another set's. Named both ways, so the user can tell the sets apart.
Failure TCombineThread::Combiner::CatalogSetMissing() const {
  std::string found = "no volume of that name is there";
  std::unique_ptr<File> named = env_.files->Open(namedVolume_, OpenMode::Read, nullptr);
  TVolumeInfo info;
  if (named && ReadVolumeHeader(*named, info)) {
    found = PrintableText(std::string(NamePart(namedVolume_))) + " belongs to another set, split " +
            TimeStampText(info.SplitStamp);
  }
  return Failure{Message(MsgCatalogSetMissing,
                         {PrintableText(namedVolume_), TimeStampText(*catalogStamp_), found})};
}

TCombineThread::Combiner::Found TCombineThread::Combiner::FindVolume() {
  for (;;) {
    if (TakeRestart()) restartSearch_ = true;
    if (restartSearch_) {
      restartSearch_ = false;
      nextMatch_ = 0;
      matches_.clear();
      const std::string base = ReplaceExtension(NamePart(searchedVolume_), "");
      for (std::string& name : env_.files->ListFiles(SearchFolder())) {
        const bool hidden = name.starts_with('.') && !base.starts_with('.');
        if (!hidden && (name == base || name.starts_with(base + "."))) {
          matches_.push_back(std::move(name));
        }
      }
    }
    if (nextMatch_ >= matches_.size()) {
      // Once every number up to the last is in, the rest of the place was looked at too, so that
      // a volume numbered past the last one or of another kind is not missed.
      if (ledger_.Complete()) return Found::SetComplete;
      // A catalog's item whose folder holds no volume of its set at all: the volumes there are
      // another set's, which is no reason to ask for a disk or a place.
      if (catalogStamp_ && ledger_.VolumeCount() == 0 && !removable_) return Found::NoSuchSet;
      // Nothing more here: ask for the next disk, or for another place, until there is a disk.
      restartSearch_ = true;
      NoteWantedVolume();
      do {
        if (IsSet(s_.UseSounds) && env_.playSound) env_.playSound(SoundPrompt);
        ShowStatus(StatusPrompt, diskOrdinal_);
        if (Cancelled()) {
          // The user stopped looking for a volume: the set stays incomplete.
          searchGaveUp_ = true;
          return Found::End;
        }
        TakeRestart();
        ClassifySource(false);
      } while (env_.disks->DiskFreeSpace(SearchFolder()) == -1);
      continue;
    }
    const std::string candidate = SearchFolder() + matches_[nextMatch_++];
    if (Cancelled()) return Found::End;
    ShowStatus(StatusReadingHeaders);
    std::unique_ptr<File> file = env_.files->Open(candidate, OpenMode::Read, nullptr);
    if (Cancelled()) return Found::End;
    if (!file) continue;
    auto walker = std::make_unique<VolumeWalker>(*file);
    if (walker->Open() != HeaderOk) continue;
    const TVolumeInfo& info = walker->Info();
    if (!setIdentifier_) setIdentifier_ = info.SplitStamp;
    if (info.SplitStamp != *setIdentifier_ || ledger_.HasNumber(info.VolumeNumber)) continue;

    SearchBy(candidate);
    volumeNumber_ = info.VolumeNumber;
    link_.FileName(target_, volumeNumber_);
    if (Cancelled()) return Found::End;
    volumePath_ = candidate;
    if (const FileIdentity identity = env_.files->Identify(candidate); identity.exists) {
      runVolumes_.insert({identity.device, identity.inode});
    }
    volume_ = std::move(file);
    walker_ = std::move(walker);
    return Found::Volume;
  }
}

TCombineThread::Combiner::Step TCombineThread::Combiner::FailSet(const Failure& failure) {
  volume_.reset();
  walker_.reset();
  if (!setKept_) {
    report_.setsFailed++;
    report_.result = RunResult::Failed;
  }
  // Damage found before the failure is recorded all the same, for the files that are in place; a
  // repair is undone.
  KeepPieceDamage();
  SettleUnfinishedSet();
  UndoRepair();
  if (const Status recorded = WriteRecords(); !recorded.Ok()) Report(recorded.Why().text);
  std::string text = failure.text + " " + Message(MsgContinueQuestion);
  if (!failure.detail.empty()) text += "\n" + failure.detail;
  const MessageAnswer answer =
      Ask(std::move(text), MsgCaptionError, MessageIcon::Question, MessageButtons::YesNo);
  if (answer != MessageAnswer::Yes) {
    // Stopping after a file the user kept is the user's cancel, not a failure.
    if (report_.result == RunResult::Done) report_.result = RunResult::Cancelled;
    return Step::End;
  }
  ++entryIndex_;
  ResetItemState();
  return Step::Next;
}

TCombineThread::Combiner::Step TCombineThread::Combiner::ProcessVolume() {
  const TVolumeInfo info = walker_->Info();
  if (ledger_.VolumeCount() == 0) {
    setSize_ = info.SetSize;
    if (info.SetKind != SetKindRecovery) {
      if (env_.disks->DiskFreeSpace(destination_) < info.SetSize)
        return FailSet(Failure{Message(MsgNoSpaceOnTarget)});
    }
  }
  // Recovery data among the volumes of files, or the other way round, is damage: its pieces are
  // never applied.
  if (ledger_.AddVolume(info) == VolumeVerdict::Read) {
    if (const Status written = WritePieces(); !written.Ok()) return FailSet(written.Why());
    if (Cancelled()) return Step::End;
  }
  // The end of a volume; whether the set is complete is seen once this place has no more
  // volumes of it.
  diskOrdinal_ = 2;
  volume_.reset();
  walker_.reset();
  return Step::Next;
}

Status TCombineThread::Combiner::WritePieces() {
  VolumeWalker& walker = *walker_;
  for (;;) {
    ShowStatus(StatusReadingHeaders);
    const bool another = walker.Next();
    if (Cancelled()) return {};
    if (!another) break;
    bool volumeEnds = false;
    if (const Status copied = CopyPiece(walker.Piece(), volumeEnds); !copied.Ok()) return copied;
    if (Cancelled() || volumeEnds) return {};
  }
  if (!walker.EndedAtDataEnd()) {
    // Bytes that are no header before the end of the volume: whatever they held is lost. The
    // files' coverage check turns it into ranges once the set is complete.
    report_.damaged = true;
    notices_.push_back(
        {Message(MsgVolumeHoldsNoPieces, {volumePath_}), MsgCaptionError, MessageIcon::Warning});
  }
  return {};
}

// A file the set is about to write for the first time: never one of the run's inputs, never a
// file that another set of this run rebuilt, and never a file of the user's without the user's
// word (asked before the first byte, or now for a name found only now).
Status TCombineThread::Combiner::CheckTarget(const std::string& target, bool repair) {
  const FileIdentity existing = env_.files->Identify(target);
  if (existing.exists) {
    const FileKey key{existing.device, existing.inode};
    bool input = runVolumes_.contains(key);
    // Files that only share the volumes' base name are no inputs (a rebuilt file beside its
    // volumes, a damaged file beside its recovery volumes); volumes of the run's sets are.
    TVolumeInfo info;
    if (std::unique_ptr<File> file = env_.files->Open(target, OpenMode::Read, nullptr);
        !input && file && ReadVolumeHeader(*file, info)) {
      input = (setIdentifier_ && info.SplitStamp == *setIdentifier_) ||
              std::find(runSets_.begin(), runSets_.end(), info.SplitStamp) != runSets_.end();
    }
    if (input) return Failure{Message(MsgTargetIsVolume, {PrintableText(target)})};
    if (repair) return {};
    if (const auto rebuilt = runRebuilt_.find(key);
        rebuilt != runRebuilt_.end() && rebuilt->second != *setIdentifier_) {
      return Failure{Message(MsgTargetRebuiltEarlier, {PrintableText(target)})};
    }
  }
  if (repair) return {};
  const OutputConsent::Answer answer = consent_.RuleFor(target);
  if (answer.verdict == OutputConsent::Verdict::kCancelled) env_.control->Terminate();
  if (answer.verdict == OutputConsent::Verdict::kDeclined) {
    report_.keptFiles.push_back(target);
    setKept_ = true;
  }
  if (answer.verdict != OutputConsent::Verdict::kGo) return Failure{OutputConsent::Why(answer)};
  return {};
}

// A recovery set repairs exactly one file, which must exist: its first piece names it (the user
// confirms it, and what an interrupted repair of it left is put back first); a piece naming
// another file, or reaching past the file's end as it was when the repair began, refuses the set.
Status TCombineThread::Combiner::AcceptRepairPiece(const VolumePiece& piece) {
  const std::string& target = piece.recovery.FileName;
  if (repairTarget_ && *repairTarget_ != target) {
    return Failure{
        Message(MsgRepairTwoFiles, {PrintableText(*repairTarget_), PrintableText(target)})};
  }
  if (!repairTarget_) {
    if (!env_.files->Identify(target).exists) {
      return Failure{Message(MsgRepairTargetMissing, {PrintableText(target)})};
    }
    if (const Status confirmed = ConfirmPatch(target); !confirmed.Ok()) return confirmed;
    const Result<bool> undone = RepairJournal::RollBackLeftover(*env_.files, target);
    if (!undone.Ok()) return undone.Why();
    if (undone.Value()) {
      notices_.push_back({Message(MsgRepairUndoneFirst, {PrintableText(target)}), MsgCaptionMessage,
                          MessageIcon::Information});
    }
    repairTarget_ = target;
    repairSizeAtStart_ = env_.files->Identify(target).size;
    journal_ = std::make_unique<RepairJournal>(*env_.files);
  }
  if (piece.PieceOffset() > repairSizeAtStart_ ||
      piece.PieceSize() > repairSizeAtStart_ - piece.PieceOffset()) {
    return Failure{
        Message(MsgRepairPastEnd, {PrintableText(target), std::to_string(repairSizeAtStart_)})};
  }
  return {};
}

// Puts back every byte the set's repair patched, when the repair does not end well.
void TCombineThread::Combiner::UndoRepair() {
  if (!journal_) return;
  if (const Status undone = journal_->RollBack(); !undone.Ok()) {
    Report(undone.Why().text);
  } else if (repairTarget_) {
    std::erase(report_.patchedFiles, *repairTarget_);
    report_.undoneRepairs.push_back(*repairTarget_);
  }
  journal_.reset();
}

// A recovery set names a full path by design: the user confirms each target before anything
// changes, unless the caller has the user's agreement for that file already. One outside the
// destination folder needs the user's own Yes: an automatic Yes never grants it.
Status TCombineThread::Combiner::ConfirmPatch(const std::string& target) {
  if (confirmedTargets_.contains(target)) return {};
  if (env_.patchPermitted && env_.patchPermitted(target)) {
    confirmedTargets_.insert(target);  // agreed to in advance: nothing to ask
    return {};
  }
  const bool inside = env_.files->Identify(std::string(FolderPart(target)))
                          .SameFileAs(env_.files->Identify(destination_));
  MessageRequest box{Message(MsgPatchQuestion, {target}), Message(MsgCaptionActionRequest),
                     MessageIcon::Question, MessageButtons::YesNo};
  if (!inside) {
    box.text.append("\n").append(Message(MsgPatchOutsideDestination, {destination_}));
    box.userMustAnswer = true;
  }
  if (link_.Ask(box) != MessageAnswer::Yes) {
    return Failure{Message(MsgNothingPatched, {target})};
  }
  confirmedTargets_.insert(target);
  return {};
}

// One piece: the ledger's verdict, the repair's confirmation, then open the target, copy the
// range and check the piece. Damaged ranges are kept for the record.
Status TCombineThread::Combiner::CopyPiece(const VolumePiece& piece, bool& volumeEnds) {
  const bool repair = piece.isRecovery;
  const std::string& name = piece.FileName();
  const LedgerPiece entry{name, repair ? 0 : piece.header.FileSize, piece.PieceOffset(),
                          piece.PieceSize()};
  const PieceVerdict verdict = ledger_.AcceptPiece(entry);
  if (verdict == PieceVerdict::BadName || (repair && (name.empty() || name.front() != '/'))) {
    return Failure{Message(MsgPieceNameNotPlain, {volumePath_, name})};
  }
  if (verdict == PieceVerdict::Outside) {
    // Nothing is written for it; what it should have held shows up as missing bytes.
    report_.damaged = true;
    if (!repair) damagedFiles_.insert(destination_ + name);
    return {};
  }
  target_ = repair ? name : destination_ + name;
  if (repair) {
    if (const Status accepted = AcceptRepairPiece(piece); !accepted.Ok()) return accepted;
  }
  ShowStatus(StatusWorking);
  link_.FileName(target_, volumeNumber_);

  Result<File*> opened = OpenTarget(target_, repair);
  if (!opened.Ok()) return opened.Why();
  struct Leave {
    Combiner& job;
    ~Leave() { job.LeaveTarget(); }
  } leave{*this};
  File& output = *opened.Value();
  if (repair) {
    repairCrc_ = piece.recovery.FileCRC;
    // The bytes a patch replaces are kept before it is written: a repair that does not end well
    // is undone.
    if (!journal_->Begun()) {
      if (const Status begun = journal_->Begin(target_, repairSizeAtStart_); !begun.Ok()) {
        return begun;
      }
    }
    if (const Status kept = journal_->Keep(output, piece.PieceOffset(), piece.PieceSize());
        !kept.Ok()) {
      return kept;
    }
  }
  if (runTotal_ == 0) runTotal_ = setSize_;
  if (Cancelled()) return {};

  const Result<CopiedRange> copied = CopyRange(piece, output);
  if (!copied.Ok()) return copied.Why();
  volumeEnds = copied.Value().volumeEnds;
  if (copied.Value().cancelled) return {};
  CheckPiece(piece, entry, copied.Value());
  KeepPieceDamage();
  return {};
}

// The file a piece goes into: never one of the run's inputs, never a file another set of this
// run rebuilt (checked when the set first writes it). A repair patches an existing file in place;
// a rebuilt file is written under a temporary name and put in place once its set is done.
Result<File*> TCombineThread::Combiner::OpenTarget(const std::string& target, bool repair) {
  if (!repair) env_.files->CreateFolder(std::string(FolderPart(target)));
  const auto known = pending_.find(target);
  const bool firstWrite =
      repair ? std::find(setFiles_.begin(), setFiles_.end(), target) == setFiles_.end()
             : known == pending_.end();
  if (firstWrite) {
    if (const Status checked = CheckTarget(target, repair); !checked.Ok()) return checked.Why();
  }
  std::string reason;
  if (repair) {
    repairFile_ = env_.files->Open(target, OpenMode::ReadWrite, &reason);
    if (!repairFile_) return Failure{Message(MsgCannotOpenOriginal), WithReason(target, reason)};
    if (firstWrite) {
      setFiles_.push_back(target);
      report_.rebuiltFiles.push_back(target);
      report_.patchedFiles.push_back(target);
    }
    return repairFile_.get();
  }
  if (!firstWrite) {
    openTarget_ = &known->second;
    if (!openTarget_->file->Resume()) {
      return Failure{Message(MsgCannotOpenOriginal),
                     WithReason(target, ErrnoText(openTarget_->file->LastError()))};
    }
    return openTarget_->file.get();
  }
  PendingTarget entry;
  entry.rule = consent_.RuleFor(target).rule;  // agreed already: no second question
  entry.file = env_.files->BeginOutput(target, true, &reason);
  if (!entry.file) return Failure{Message(MsgCannotOpenOriginal), WithReason(target, reason)};
  setFiles_.push_back(target);
  openTarget_ = &pending_.emplace(target, std::move(entry)).first->second;
  return openTarget_->file.get();
}

// Between pieces a rebuilt file keeps no descriptor: a set may have thousands of files open.
void TCombineThread::Combiner::LeaveTarget() {
  if (openTarget_ != nullptr) openTarget_->file->Park();
  openTarget_ = nullptr;
  repairFile_.reset();
}

Status TCombineThread::Combiner::PublishTarget(const std::string& target, std::int64_t length) {
  const auto found = pending_.find(target);
  if (found == pending_.end()) return {};
  PendingFile& file = *found->second.file;
  PublishRule rule = found->second.rule;
  rule.flush = IsSet(s_.FlushDiskBuffers);
  const auto failed = [&](OutputResult result) {
    return Failure{Message(MsgCombineCriticalError),
                   PublishFailureText(target, result, file.LastError())};
  };
  // An older, longer file of the same name keeps no stale bytes; a piece that reached past what
  // a header claims keeps its bytes (the disagreement is reported).
  if (!file.Resume() || !file.Truncate(length)) return failed(OutputResult::kFailed);
  OutputResult result = file.Publish(rule);
  if (result == OutputResult::kTaken) {
    // A file appeared under the name while the set was rebuilt: asked about like any other.
    const OutputConsent::Answer answer = consent_.RuleFor(target);
    if (answer.verdict != OutputConsent::Verdict::kGo) return Failure{OutputConsent::Why(answer)};
    rule.replacing = answer.rule.replacing;
    result = file.Publish(rule);
  }
  if (result != OutputResult::kOk) return failed(result);
  report_.rebuiltFiles.push_back(target);
  runRebuilt_.emplace(file.Key(), *setIdentifier_);
  file.Park();
  return {};
}

void TCombineThread::Combiner::SettleUnfinishedSet() {
  LeaveTarget();
  std::unordered_map<std::string, const SetLedger::FileState*> states;
  for (const SetLedger::FileState& state : ledger_.Files()) {
    states.emplace(destination_ + state.name, &state);
  }
  for (const std::string& target : setFiles_) {
    const auto found = pending_.find(target);
    if (found == pending_.end() || found->second.file->Published()) continue;
    const auto state = states.find(target);
    // A file all of whose bytes arrived (damaged or not) is complete whatever became of the rest
    // of its set; one with a range never written never reaches its name.
    const bool complete = state != states.end() &&
                          state->second->smallestSize == state->second->largestSize &&
                          SetLedger::Gaps(*state->second).empty();
    if (complete && PublishTarget(target, state->second->Length()).Ok()) continue;
    found->second.file->Discard();
    report_.unfinishedFiles.push_back(target);
  }
  pending_.clear();
}

// Copies the piece's data from the volume to its offset in `output`. A block that cannot be read
// is skipped in both files, and the rest of a piece that the volume does not hold is lost: either
// way the bytes become a damaged range of the piece.
Result<TCombineThread::Combiner::CopiedRange> TCombineThread::Combiner::CopyRange(
    const VolumePiece& piece, File& output) {
  const auto writeFailure = [&] {
    return Failure{Message(MsgCombineCriticalError), WithReason(target_, ReasonOf(output))};
  };
  const std::int64_t offset = piece.PieceOffset();
  const std::int64_t length = piece.PieceSize();
  if (!output.Seek(offset)) return writeFailure();
  CopiedRange copied;
  std::int64_t done = 0;
  std::int64_t sourcePosition = piece.dataOffset;
  if (const Status ahead = CopyAhead(piece, output, done, sourcePosition, copied); !ahead.Ok()) {
    return ahead.Why();
  }
  if (copied.cancelled) return copied;
  // After a failed transfer its stretch is read again block by block, up to here: only the
  // blocks that fail are lost.
  std::int64_t blockByBlockUntil = 0;
  while (done < length) {
    const std::int64_t count =
        std::min(sourcePosition < blockByBlockUntil ? block_ : transfer_, length - done);
    // Past what the volume holds no read brings the piece's bytes (the trailer of a self-joining
    // volume is no piece data).
    const std::int64_t held =
        std::min(count, piece.dataAvailable - (sourcePosition - piece.dataOffset));
    std::uint8_t* buffer = held > 0 ? Buffer(held) : buffer_.data();
    if (held > 0 && buffer == nullptr) return NoMemoryFor(held);
    const std::int64_t got = held > 0 ? volume_->Read(buffer, held) : 0;
    if (got < 0 && count > block_ && sourcePosition >= blockByBlockUntil) {
      blockByBlockUntil = sourcePosition + count;
      if (!volume_->Seek(sourcePosition)) blockByBlockUntil = 0;
      if (blockByBlockUntil > 0) continue;
    }
    if (got <= 0) {
      const std::int64_t missing = got < 0 ? count : length - done;
      errorRanges_.push_back({offset + done, missing});
      copied.readError = true;
      pieceHasErrors_ = true;
      done += missing;
      itemBytes_ = AddSaturated(itemBytes_, missing);
      overallBytes_ = AddSaturated(overallBytes_, missing);
      if (got == 0 || !volume_->Seek(sourcePosition + missing) || !output.Seek(offset + done)) {
        copied.volumeEnds = true;
        break;
      }
      sourcePosition += missing;
      continue;
    }
    sourcePosition += got;
    if (!WriteFully(output, buffer, got)) return writeFailure();
    const bool first = done == 0;
    done += got;
    itemBytes_ = AddSaturated(itemBytes_, got);
    overallBytes_ = AddSaturated(overallBytes_, got);
    UpdateCRC32(buffer, static_cast<std::size_t>(got), copied.crc, first, done == length);
    Progress();
    if (IsSet(s_.FlushDiskBuffers) && !output.Flush()) return writeFailure();
    if (IsSet(s_.VerifyDiskWrites) && !ReadBackMatches(output, buffer, got, verifyBuffer_)) {
      Ask(Message(MsgVerifyFailed), MsgCaptionError, MessageIcon::Error);
      errorRanges_.push_back({offset + done - got, got});
      pieceHasErrors_ = true;
    }
    env_.control->CheckPoint();
    if (Cancelled()) {
      copied.cancelled = true;
      break;
    }
  }
  return copied;
}

// The piece's leading whole transfers, each read ahead on a second thread while the one before is
// written, for as long as every read brings a whole transfer. At the first that does not (a block
// that cannot be read, the end of what the volume holds) the volume goes back to that transfer's
// start, and the careful copy goes on from there.
Status TCombineThread::Combiner::CopyAhead(const VolumePiece& piece, File& output,
                                           std::int64_t& done, std::int64_t& sourcePosition,
                                           CopiedRange& copied) {
  const std::int64_t length = piece.PieceSize();
  const std::int64_t held = std::min(length, piece.dataAvailable);
  // Flushing and reading back go block by block; a piece of fewer transfers gains nothing.
  if (transfer_ <= block_ || held / transfer_ < 2) return {};
  if (!readAhead_) readAhead_ = ReadAhead::Create(transfer_);
  if (!readAhead_) return {};  // without the memory for reading ahead, the careful copy goes on
  std::int64_t left = held / transfer_;
  std::uint32_t crc = 0xFFFFFFFFu;
  readAhead_->Start(*volume_, transfer_, crc);
  while (left > 0) {
    const ReadAhead::Chunk chunk = readAhead_->Wait();
    if (chunk.got != transfer_) {
      if (!volume_->Seek(sourcePosition)) {
        // Nothing more can be read from the volume: the rest of the piece is lost.
        const std::int64_t missing = length - done;
        errorRanges_.push_back({piece.PieceOffset() + done, missing});
        copied.readError = true;
        copied.volumeEnds = true;
        pieceHasErrors_ = true;
        done = length;
        itemBytes_ = AddSaturated(itemBytes_, missing);
        overallBytes_ = AddSaturated(overallBytes_, missing);
      }
      break;
    }
    if (--left > 0) readAhead_->Start(*volume_, transfer_, chunk.crc);
    if (!WriteFully(output, chunk.data, chunk.got)) {
      if (left > 0) readAhead_->Wait();
      return Failure{Message(MsgCombineCriticalError), WithReason(target_, ReasonOf(output))};
    }
    crc = chunk.crc;
    done += chunk.got;
    sourcePosition += chunk.got;
    itemBytes_ = AddSaturated(itemBytes_, chunk.got);
    overallBytes_ = AddSaturated(overallBytes_, chunk.got);
    Progress();
    env_.control->CheckPoint();
    if (Cancelled()) {
      if (left > 0) readAhead_->Wait();
      copied.cancelled = true;
      break;
    }
  }
  // The careful copy goes on from the raw register; a piece copied whole has its CRC-32.
  if (!copied.readError) copied.crc = done == length ? ~crc : crc;
  return {};
}

// A file piece read whole is checked against its CRC-32; the ledger learns whether the piece
// arrived intact.
void TCombineThread::Combiner::CheckPiece(const VolumePiece& piece, const LedgerPiece& entry,
                                          const CopiedRange& copied) {
  if (!piece.isRecovery && !copied.readError && copied.crc != piece.header.PieceCRC) {
    Ask(Message(MsgPieceCrcFailed), MsgCaptionError, MessageIcon::Information);
    errorRanges_.push_back({piece.PieceOffset(), piece.PieceSize()});
    pieceHasErrors_ = true;
  }
  ledger_.PieceArrived(entry, !pieceHasErrors_);
}

void TCombineThread::Combiner::KeepDamage(const std::string& file,
                                          std::vector<DamagedRange> ranges) {
  damagedFiles_.insert(file);
  report_.damaged = true;
  const auto [found, fresh] = keptDamageIndex_.try_emplace(file, keptDamage_.size());
  if (fresh) keptDamage_.emplace_back(file, std::vector<DamagedRange>());
  std::vector<DamagedRange>& kept = keptDamage_[found->second].second;
  kept.insert(kept.end(), ranges.begin(), ranges.end());
}

void TCombineThread::Combiner::KeepPieceDamage() {
  if (pieceHasErrors_) {
    if (damagedPieceKeys_.insert(target_ + '\0' + volumePath_).second) {
      report_.damagedPieces.push_back({target_, volumePath_});
    }
    KeepDamage(target_, std::move(errorRanges_));
  }
  errorRanges_.clear();
  pieceHasErrors_ = false;
}

Status TCombineThread::Combiner::WriteRecords() {
  std::vector<std::pair<std::string, std::vector<DamagedRange>>> kept;
  kept.swap(keptDamage_);
  keptDamageIndex_.clear();
  Status result;
  const std::unordered_set<std::string_view> discarded(report_.unfinishedFiles.begin(),
                                                       report_.unfinishedFiles.end());
  const std::unordered_set<std::string_view> rebuilt(setFiles_.begin(), setFiles_.end());
  std::unordered_set<std::string> told(report_.recoveryRecords.begin(),
                                       report_.recoveryRecords.end());
  for (const auto& [file, ranges] : kept) {
    // A file that never reached its name has no record: there is nothing to repair.
    if (discarded.contains(file)) continue;
    std::string record = RecoveryRecordPath(file);
    // A record never lands on a file the set itself rebuilt.
    if (rebuilt.contains(record)) record = file + kRecoveryExtension;
    if (AppendToRecoveryRecord(record, file, ranges) != ProfileError::kNone) {
      // The other files' records are written all the same; the first failure is told.
      if (result.Ok()) result = Failure{Message(MsgCannotWriteRecord, {record})};
      continue;
    }
    recordWritten_ = true;
    if (told.insert(record).second) {
      report_.recoveryRecords.push_back(record);
      report_.recordedFiles.push_back(file);
    }
  }
  return result;
}

// What the set's headers promise and its pieces did not deliver: one notice for the set, and no
// launch for a file it names.
void TCombineThread::Combiner::ReportSetProblems() {
  const std::vector<SetProblem> problems = ledger_.Problems();
  if (problems.empty()) return;
  report_.damaged = true;
  std::string text = Message(MsgSetDamaged, {namedVolume_});
  for (std::size_t i = 0; i < problems.size(); ++i) {
    if (!problems[i].file.empty()) damagedFiles_.insert(destination_ + problems[i].file);
    if (i < kProblemsShown) text += "\n- " + DescribeProblem(problems[i]);
  }
  if (problems.size() > kProblemsShown) {
    text += "\n- " + Message(MsgMoreProblems, {std::to_string(problems.size() - kProblemsShown)});
  }
  notices_.push_back({std::move(text), MsgCaptionError, MessageIcon::Warning});
}

Status TCombineThread::Combiner::CompleteSet() {
  errorRanges_.clear();
  bool passed = true;
  if (ledger_.RecoverySet()) {
    LeaveTarget();
    if (const Status verified = VerifyRepairedFile(passed); !verified.Ok()) return verified;
    // Whether the whole file passes or not the patches stay: later recovery sets can finish the
    // repair. One that does not pass is damage, never "patched".
    if (journal_) journal_->Commit();
    if (!passed && repairTarget_) {
      std::erase(report_.patchedFiles, *repairTarget_);
      report_.unverifiedRepairs.push_back(*repairTarget_);
    }
  } else {
    LeaveTarget();
    for (const SetLedger::FileState& state : ledger_.Files()) {
      const std::string file = destination_ + state.name;
      if (const Status published = PublishTarget(file, state.Length()); !published.Ok()) {
        return published;
      }
      // Whatever no piece covered is missing: it goes into the record like any damage.
      std::vector<DamagedRange> gaps = AsDamagedRanges(SetLedger::Gaps(state));
      if (!gaps.empty()) {
        Ask(Message(MsgPieceCrcFailed), MsgCaptionError, MessageIcon::Information);
        KeepDamage(file, std::move(gaps));
      }
    }
  }
  if (const Status recorded = WriteRecords(); !recorded.Ok()) return recorded;
  ReportSetProblems();
  if (passed && IsSet(s_.LaunchAfterRecombine)) {
    std::vector<std::string> launchable;
    for (const std::string& file : setFiles_) {
      if (!damagedFiles_.contains(file)) launchable.push_back(file);
    }
    std::sort(launchable.begin(), launchable.end());
    if (!launchable.empty() &&
        Ask(Message(MsgLaunchQuestion), MsgCaptionActionRequest, MessageIcon::Question,
            MessageButtons::YesNo) == MessageAnswer::Yes) {
      for (const std::string& file : launchable) {
        if (env_.launchFile) env_.launchFile(file);
      }
    }
  }
  report_.setsDone++;
  itemBytes_ = 0;
  link_.Progress(0, Percent(overallBytes_, runTotal_));
  ++entryIndex_;
  ResetItemState();
  return {};
}

Status TCombineThread::Combiner::VerifyRepairedFile(bool& verified) {
  verified = false;
  if (!repairTarget_) return {};  // no piece could be applied: the ledger says why
  const std::string& target = *repairTarget_;
  std::string reason;
  std::unique_ptr<File> file = env_.files->Open(target, OpenMode::Read, &reason);
  if (!file) {
    return Failure{Message(MsgCannotOpenOriginal), WithReason(target, reason)};
  }
  std::uint32_t crc = 0xFFFFFFFFu;
  const std::int64_t chunk = std::clamp<std::int64_t>(file->Size(), 1, transfer_);
  std::uint8_t* buffer = Buffer(chunk);
  if (buffer == nullptr) return NoMemoryFor(chunk);
  for (;;) {
    const std::int64_t got = file->Read(buffer, chunk);
    if (got < 0) return Failure{Message(MsgCannotOpenOriginal), PrintableText(target)};
    UpdateCRC32(buffer, static_cast<std::size_t>(got), crc, false, false);
    if (got < chunk) break;
  }
  verified = ~crc == repairCrc_;
  if (!verified) {
    report_.damaged = true;
    Ask(Message(MsgWholeFileCrcFailed, {target}), MsgCaptionMessage, MessageIcon::Warning);
  }
  return {};
}

// The user gave up on a set: say which volumes it still lacks.
void TCombineThread::Combiner::ReportIncompleteSet() {
  if (!setStarted_ || ledger_.VolumeCount() == 0) return;
  const std::string missing =
      MissingVolumesText(ledger_.MissingNumbers(), !ledger_.LastKnown(), ledger_.HighestNumber());
  if (missing.empty()) return;
  Report(Message(MsgSetIncomplete, {namedVolume_, missing}));
}

void TCombineThread::Combiner::Progress() {
  link_.Progress(Percent(itemBytes_, setSize_), Percent(overallBytes_, runTotal_));
}

// The names of the files that the set of `volume` rebuilds, as far as the volumes beside it
// tell (headers only: no data is read).
std::vector<std::string> TCombineThread::Combiner::TargetsOfEntry(const RunItem& entry) {
  std::vector<std::string> targets;
  const std::string& volume = entry.path;
  std::unique_ptr<File> named = env_.files->Open(volume, OpenMode::Read, nullptr);
  TVolumeInfo info;
  const bool read = named && ReadVolumeHeader(*named, info);
  if (!entry.setStamp && (!read || info.SetKind == SetKindRecovery)) return targets;
  const TTimeStamp stamp = entry.setStamp.value_or(info.SplitStamp);
  const std::string folder(FolderPart(volume));
  const std::string base = ReplaceExtension(NamePart(volume), "");
  std::unordered_set<std::string> seen;
  for (const std::string& name : env_.files->ListFiles(folder)) {
    if (name != base && !name.starts_with(base + ".")) continue;
    std::unique_ptr<File> file = env_.files->Open(folder + name, OpenMode::Read, nullptr);
    if (!file) continue;
    VolumeWalker walker(*file);
    if (walker.Open() != HeaderOk || !(walker.Info().SplitStamp == stamp)) continue;
    while (walker.Next()) {
      const VolumePiece& piece = walker.Piece();
      if (piece.isRecovery || !IsPlainFileName(piece.header.FileName)) continue;
      if (seen.insert(piece.header.FileName).second) {
        targets.push_back(destination_ + piece.header.FileName);
      }
    }
  }
  return targets;
}

bool TCombineThread::Combiner::AskAboutTargets() {
  for (;;) {
    std::vector<std::string> targets;
    for (int index = 0; const std::optional<RunItem> entry = env_.items->ItemAt(index); ++index) {
      for (std::string& target : TargetsOfEntry(*entry)) targets.push_back(std::move(target));
    }
    const OutputConsent::Answer answer = consent_.AskAbout(targets, true);
    switch (answer.verdict) {
      case OutputConsent::Verdict::kGo:
      case OutputConsent::Verdict::kDeclined:
      case OutputConsent::Verdict::kNotRegular:
        // A set whose file may not be written fails when it gets there, with its message; the
        // other sets are rebuilt.
        return true;
      case OutputConsent::Verdict::kCancelled:
        env_.control->Terminate();
        Cancelled();
        return false;
      case OutputConsent::Verdict::kOtherFolder:
        break;
    }
    std::string folder = link_.BrowseForFolder(Message(MsgSelectDestinationTitle), destination_);
    if (folder.empty()) continue;
    if (folder.back() != '/') folder += '/';
    destination_ = folder;
  }
}

void TCombineThread::Combiner::Run() {
  if (Cancelled()) return;
  destination_ = s_.DestinationPath;
  ResetItemState();
  NoteRunSets();
  const std::optional<RunItem> first = env_.items->ItemAt(entryIndex_);
  if (!first) return;
  SearchBy(first->path);
  if (!ClassifySource(true)) return;
  if (!AskAboutTargets()) return;
  if (removable_) {
    volumeNumber_ = 1;
    if (IsSet(s_.UseSounds) && env_.playSound) env_.playSound(SoundPrompt);
    ShowStatus(StatusPrompt, diskOrdinal_);
    if (Cancelled()) return;
  }
  block_ = UsableBlockSize(s_.IOBlockSize);
  transfer_ = TransferSize(block_, IsSet(s_.FlushDiskBuffers) || IsSet(s_.VerifyDiskWrites));

  for (std::optional<RunItem> entry; (entry = env_.items->ItemAt(entryIndex_));) {
    // A new set is searched for from the volume its entry names; a set in hand goes on where its
    // search is.
    if (!setStarted_) SearchBy(entry->path);
    ClassifySource(false);
    if (!setStarted_) BeginSet(*entry);
    const Found found = FindVolume();
    if (found == Found::End) {
      if (searchGaveUp_) {
        report_.volumesMissing = true;
        ReportIncompleteSet();
      }
      return;
    }
    if (found == Found::NoSuchSet) {
      if (FailSet(CatalogSetMissing()) == Step::End) return;
      continue;
    }
    if (found == Found::SetComplete) {
      if (const Status completed = CompleteSet(); !completed.Ok()) {
        if (FailSet(completed.Why()) == Step::End) return;
      }
      continue;
    }
    // Cancelled while a volume was read, or stopped after a failure that was shown: the set's
    // volumes are not what is missing.
    if (ProcessVolume() == Step::End) return;
  }
  if (recordWritten_) {
    notices_.push_back(
        {Message(MsgRecoveryRecordWritten), MsgCaptionMessage, MessageIcon::Information});
  }
}

void TCombineThread::Combiner::CleanUp() {
  // A run that ends before its set does (cancelled, stopped) puts the set's complete files in
  // place and still records what it found damaged in them; a repair in hand is undone.
  KeepPieceDamage();
  SettleUnfinishedSet();
  UndoRepair();
  if (const Status recorded = WriteRecords(); !recorded.Ok()) Report(recorded.Why().text);
  volume_.reset();
  walker_.reset();
  buffer_.Release();
  verifyBuffer_.clear();
  verifyBuffer_.shrink_to_fit();
  readAhead_.reset();
}

// Every message comes before the window hears that the run is over.
void TCombineThread::Combiner::Finish() {
  for (Notice& notice : notices_) Ask(std::move(notice.text), notice.caption, notice.icon);
  if (IsSet(s_.UseSounds) && env_.playSound) env_.playSound(SoundFinish);
  ShowStatus(StatusDone, diskOrdinal_);
}

TCombineThread::TCombineThread(const TSettingsRecord& settings, CombineEnvironment environment)
    : settings_(settings), environment_(std::move(environment)) {
  if (environment_.items != nullptr) {
    if (const std::optional<RunItem> first = environment_.items->ItemAt(0)) {
      search_.volume = first->path;
    }
  }
}

std::string TCombineThread::SearchedVolume() const {
  const std::lock_guard lock(search_.mutex);
  return search_.volume;
}

bool TCombineThread::SearchesRemovableDrive() const {
  const std::lock_guard lock(search_.mutex);
  return search_.removable;
}

VolumeSearch::Wanted TCombineThread::WantedVolume() const {
  const std::lock_guard lock(search_.mutex);
  return search_.wanted;
}

void TCombineThread::RestartSearch(const std::string& volume) {
  const std::lock_guard lock(search_.mutex);
  search_.volume = volume;
  search_.restartFrom = volume;
}

TCombineThread::~TCombineThread() = default;

void TCombineThread::Execute() {
  report_ = CombineReport{};
  environment_.control->WorkerStarted();
  Combiner combiner(settings_, environment_, report_, RunTotal, search_);
  combiner.Run();
  combiner.CleanUp();
  combiner.Finish();
  environment_.control->WorkerFinished();
}

}  // namespace kelvane
