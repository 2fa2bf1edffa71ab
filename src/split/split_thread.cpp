#include "split/split_thread.h"

#include <QDateTime>
#include <QLocale>
#include <algorithm>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <unordered_map>
#include <utility>

#include "formats/combine_batch.h"
#include "formats/combine_script.h"
#include "formats/crc32.h"
#include "formats/printable_text.h"
#include "formats/set_catalog.h"
#include "formats/set_ledger.h"
#include "formats/uuencode.h"
#include "formats/volume_names.h"
#include "formats/volume_records.h"
#include "formats/volume_walker.h"
#include "run/failure.h"
#include "run/output_consent.h"
#include "run/transfer.h"
#include "run/worker_link.h"
#include "settings/size_text.h"
#include "shell/desktop_files.h"
#include "shell/message_texts.h"
#include "shell/path_services.h"
#include "shell/set_stamps.h"
#include "shell/sounds.h"
#include "shell/trash.h"
#include "split/output_plan.h"
#include "split/target_drive.h"
#include "split/volume_writer.h"

namespace kelvane {
namespace {

constexpr std::int64_t kBufferSlack = 1024;

// What the volume file type is registered as: its type suffix and description.
constexpr char kVolumeTypeSuffix[] = "file";
constexpr char kVolumeTypeDescription[] = "KELVA Split Volume";

std::string Message(int id, std::initializer_list<std::string_view> arguments = {}) {
  return FormatMessageText(id, arguments);
}

// "Critical error during split operation." with what went wrong on a line of its own.
Failure CriticalFailure(std::string detail) {
  return Failure{Message(MsgSplitCriticalError), std::move(detail), MsgCaptionCriticalError};
}

// A question about a file that could not be opened, with Abort, Retry and Ignore.
// The system's reason, when known, goes on a line of its own.
std::string AbortRetryIgnoreText(int id, const std::string& path, const std::string& reason = {}) {
  return Message(id, {path}) + (reason.empty() ? "" : "\r\n" + reason) + "\r\n" +
         Message(MsgAbortRetryIgnoreHint);
}

// The locale's long time format without its time zone: the time of day with seconds, as the
// stamp holds it (a local time without a zone).
QString LongTimeFormatWithoutZone(const QLocale& locale) {
  const QString format = locale.timeFormat(QLocale::LongFormat);
  QString result;
  bool quoted = false;
  for (const QChar c : format) {
    if (c == QLatin1Char('\'')) quoted = !quoted;
    if (!quoted && c == QLatin1Char('t')) {
      // The blanks that set the zone apart go with it.
      while (result.endsWith(QLatin1Char(' ')) || result.endsWith(QChar(0x00A0)) ||
             result.endsWith(QChar(0x202F))) {
        result.chop(1);
      }
      continue;
    }
    result += c;
  }
  return result.trimmed();
}

// The split time for the batch file: the user's short date and, unless it is midnight, the long
// time.
std::string SplitTimeText(TTimeStamp stamp) {
  const QDate date = QDate(1, 1, 1).addDays(stamp.Date - 1);
  const QTime time = QTime(0, 0).addMSecs(stamp.Time);
  const QLocale locale = QLocale::system();
  QString text = locale.toString(date, QLocale::ShortFormat);
  if (stamp.Time != 0) {
    text += QLatin1Char(' ') + locale.toString(time, LongTimeFormatWithoutZone(locale));
  }
  return text.toStdString();
}

// The format question, with what the user would lose: the disk's label, the space in use and
// what lies at its top level.
std::string FormatQuestion(const std::string& drive, const DiskSummary& disk) {
  std::string text =
      "Format the disk in drive " + PrintableText(drive) + "? Everything on it will be erased.";
  if (!disk.label.empty()) text += "\nLabel: " + PrintableText(disk.label);
  if (disk.usedBytes >= 0) text += "\nIn use: " + SizeDisplayText(disk.usedBytes);
  if (disk.entries.empty()) return text + "\nIt holds no files.";
  constexpr std::size_t kShown = 8;
  text += "\nIt holds:";
  for (std::size_t i = 0; i < disk.entries.size() && i < kShown; ++i) {
    text += (i == 0 ? " " : ", ") + PrintableText(disk.entries[i]);
  }
  if (disk.entries.size() > kShown) {
    text += " and " + std::to_string(disk.entries.size() - kShown) + " more";
  }
  return text;
}

SplitType TypeOf(std::uint16_t operation) {
  switch (operation) {
    case kOperationSeparateSplit:
      return SplitType::Separate;
    case kOperationBinarySplit:
      return SplitType::Binary;
    case kOperationRecoveryVolumes:
      return SplitType::Recovery;
    default:
      return SplitType::Solid;
  }
}

}  // namespace

// One split from its first item to its last volume: what Execute runs.
class TSplitThread::Splitter {
 public:
  Splitter(const TSettingsRecord& settings, SplitEnvironment& environment, SplitReport& report,
           std::int64_t& runTotal)
      : s_(settings),
        env_(environment),
        link_(*environment.window, *environment.control),
        consent_(link_, *environment.files),
        report_(report),
        runTotal_(runTotal) {}

  void Run();
  void CleanUp();
  void Finish();

 private:
  // Continue: go on with this pass. Restart: start the next pass. End: the job is over.
  enum class Pass { Continue, Restart, End };

  bool Cancelled() {
    if (env_.control->Terminated()) {
      report_.result = RunResult::Cancelled;
      return true;
    }
    return false;
  }

  MessageAnswer Ask(std::string text, int caption, MessageIcon icon,
                    MessageButtons buttons = MessageButtons::Ok) {
    return link_.Ask(std::move(text), caption, icon, buttons);
  }
  // A failure the job goes on after: shown at once.
  void Show(const Failure& failure, MessageIcon icon = MessageIcon::Warning) {
    Ask(failure.detail.empty() ? failure.text : failure.text + "\r\n" + failure.detail,
        failure.caption, icon);
  }

  // Ends the job; the failure is shown once the clean-up is done.
  Pass Fail(Failure failure) {
    report_.result = RunResult::Failed;
    failure_ = std::move(failure);
    return Pass::End;
  }
  Pass Fail(const Status& status) { return Fail(status.Why()); }
  // Room for a transfer of `bytes`: the buffer grows with what moves, so a small split never
  // holds a large block's memory. nullptr when the memory cannot be had.
  std::uint8_t* Buffer(std::int64_t bytes) {
    return buffer_.Grow(bytes + kBufferSlack, transfer_ + kBufferSlack);
  }
  Failure NoMemoryFor(std::int64_t bytes) const {
    return CriticalFailure(Message(MsgNoMemoryForTransfer, {std::to_string(bytes)}));
  }
  // Names the volume and, when the file knows it, the system's reason.
  Failure WriteFailure() const {
    const int error = volume_ ? volume_->Output().LastError() : 0;
    std::string detail = Message(MsgCannotWriteVolume, {volumePath_});
    if (error != 0) detail.append(" ").append(ErrnoText(error)).append(".");
    return CriticalFailure(std::move(detail));
  }

  Pass Start();
  Pass FindStub();
  Pass AskAboutPlannedOutputs(const std::vector<PlannedItem>& items);
  Pass BeginCatalog();
  TTimeStamp StampFloor();
  Pass OnePass();
  Pass OpenSource();
  Pass MakeSureOfTarget();
  void OfferFormat();
  Pass OpenVolume();
  Pass AgreeOnVolumeName();
  Pass CreateVolumeFile(std::unique_ptr<File>& volume);
  // What to do when the user's word keeps an output from its name.
  Pass Refused(const OutputConsent::Answer& answer);
  // Publishes `file` under `rule`; a name taken meanwhile is asked about first.
  Status Publish(PendingFile& file, PublishRule rule, bool askIfTaken = true);
  // A small output (catalog, batch file) written whole and published. `replaceable`: what is at
  // the name may be replaced with the user's word; otherwise the name must be free.
  Status WriteTextOutput(const std::string& path, const std::string& text, bool replaceable,
                         bool* declined = nullptr);
  Pass WriteHeaderAndRegister();
  Pass TransferData();
  Status FinishSetInVolume();
  Pass CompleteFile();
  Pass CloseFullVolume();
  Status CloseVolume(bool endsFile);
  Status EncodeVolume(bool lastPart);
  Status MarkLastVolume(const std::string& path);
  const std::string* ReplacedInput(const std::string& path);
  std::string WouldOverwrite(const std::string& output, const std::string& input) const;
  void WriteBatchFile();
  // The shell script beside the batch file, for receivers without a command interpreter of
  // Windows; a run that cannot write it fails, as without its batch file.
  void WriteCombineScript();
  void NextDisk();
  void OfferSourceDeletions();
  bool SourceUnchanged(const std::string& path, const FileIdentity& before, std::int64_t splitSize);
  void OfferDeletion(const std::string& path, bool showProgress);
  bool ClaimOutput(const std::string& path);
  Result<std::uint32_t> WholeFileCrc(File& file);

  void AddCatalogItem();
  void PlaceCatalog();
  void OfferLeftVolumes();
  void FinishAfterLastItem();
  void Progress();
  void ShowFileName();

  const TSettingsRecord& s_;
  SplitEnvironment& env_;
  WindowLink link_;
  OutputConsent consent_;
  SplitReport& report_;
  std::int64_t& runTotal_;

  // The shape of the job, fixed at its start.
  SplitType type_ = SplitType::Solid;
  bool records_ = true;  // every type but binary writes volume records and piece headers
  bool uuencode_ = false;
  bool uueFirst_ = false;
  bool uueAfter_ = false;
  bool selfJoining_ = false;
  std::int64_t savedStubSize_ = 0;
  StubFormat stubFormat_ = StubFormat::Windows;  // the stub's own, which names the first volume
  std::int64_t stubSize_ = 0;  // the stub in front of the volume being opened; else 0
  std::int64_t transfer_ = 0;
  TransferBuffer buffer_;
  std::vector<std::uint8_t> verifyBuffer_;

  // Where the run is: its item, the set's name (a binary or uuencoded separate split names each
  // set after its file), the volume being written and the volume records of the set.
  int itemIndex_ = 0;
  RunItem item_;
  std::string setName_;
  int volumeNumber_ = 1;
  std::string volumePath_;
  TVolumeInfo info_;
  bool removable_ = false;       // the destination drive takes disks that the user changes
  std::int64_t freeSpace_ = -1;  // of the destination drive, as last measured; -1 unknown

  // The item's file: a source file, or the intact file that recovery ranges are taken from.
  std::unique_ptr<File> source_;
  std::string sourcePath_;
  std::int64_t sourceSize_ = 0;  // bytes the item contributes
  std::uint32_t fileCrc_ = 0;
  bool fileCrcKnown_ = false;

  std::unique_ptr<VolumeWriter> volume_;
  PendingFile* volumeFile_ = nullptr;  // the open volume's file, owned by volume_
  PublishRule volumeRule_;             // what the open volume may replace when published
  bool setFinishedInVolume_ = false;   // the open or last closed volume is marked the set's last
  // The volumes of the set in hand that are in place, for a run that ends before the set does.
  struct PlacedVolume {
    std::string path;
    int disk = 1;
    FileKey key;
  };
  std::vector<PlacedVolume> setVolumes_;
  std::vector<PlacedVolume> placedVolumes_;  // every volume the run put in place

  int diskNumber_ = 1;
  int volumesOnDisk_ = 0;
  int fileVolumes_ = 0;  // volumes the current source has reached so far
  bool diskWanted_ = true;
  std::string resides_ = "1";
  std::int64_t fileDone_ = 0;
  std::int64_t runDone_ = 0;
  std::int64_t headerReserve_ = 0;
  std::int64_t plannedTotal_ = 0;

  // Every file the run reads, which no output may replace: the sources (for recovery volumes the
  // intact file) and the self-joining stub.
  struct Input {
    std::string path;
    FileIdentity identity;
  };
  std::vector<Input> inputs_;
  std::unordered_map<FileKey, std::size_t, FileKeyHash> inputByKey_;  // the first of each file
  void AddInput(const std::string& path) {
    const FileIdentity identity = env_.files->Identify(path);
    if (identity.exists) inputByKey_.try_emplace({identity.device, identity.inode}, inputs_.size());
    inputs_.push_back({path, identity});
  }
  FileIdentity sourceOpenedAs_;  // the current source as it was when it was opened

  // Move mode: sources whose volumes are all written, each offered for deletion once the last
  // of those volumes is closed and everything else of the file (catalog, batch file) is in place.
  struct PendingDeletion {
    std::string path;
    FileIdentity openedAs;
    std::int64_t splitSize = 0;  // bytes that went into the volumes
  };
  std::vector<PendingDeletion> pendingDeletions_;
  bool formatNoticeShown_ = false;  // "cannot be formatted" is said once per run
  std::set<std::string> outputs_;   // every file this run has written

  // The latest stamp of each set name in the destination as first read (StampFloor).
  std::string stampsFolder_;
  std::unordered_map<std::string, TTimeStamp> stampsByBase_;

  SetCatalogWriter catalog_;
  bool catalogBegun_ = false;
  bool catalogPlaced_ = false;

  std::optional<Failure> failure_;  // what ended the job, shown after the clean-up
};

// Takes the job's shape from the working settings, checks the sources' names, finds the stub and
// plans every output name; nothing is written before all of that has passed.
TSplitThread::Splitter::Pass TSplitThread::Splitter::Start() {
  type_ = TypeOf(s_.OperationType);
  records_ = type_ != SplitType::Binary;
  uuencode_ = IsSet(s_.DoUUE) && type_ != SplitType::Recovery;
  uueFirst_ = uuencode_ && IsSet(s_.UUEFirst);
  uueAfter_ = uuencode_ && !uueFirst_;
  selfJoining_ =
      IsSet(s_.SelfJoining) && (type_ == SplitType::Solid || type_ == SplitType::Separate);
  if (uueFirst_ && type_ != SplitType::Binary) {
    return Fail(Failure{Message(MsgUuencodeOriginalNeedsBinary)});
  }

  setName_ = s_.SetName;
  std::vector<std::string> sources;
  for (int index = 0; const std::optional<RunItem> item = env_.items->ItemAt(index); ++index) {
    sources.push_back(item->path);
    // Every range of recovery volumes comes from the one intact file.
    if (type_ == SplitType::Recovery) break;
  }
  // The piece headers carry each source's name, and combine, list and the stub accept only plain
  // names: a set made under any other name could never be rebuilt. Binary slices carry no name.
  if (type_ == SplitType::Solid || type_ == SplitType::Separate) {
    for (const std::string& path : sources) {
      if (!IsPlainFileName(NamePart(path))) {
        return Fail(Failure{Message(MsgSourceNameNotPlain, {PrintableText(path)})});
      }
    }
  }
  if (const Pass found = FindStub(); found != Pass::Continue) return found;
  if (type_ != SplitType::Recovery) {
    for (const std::string& path : sources) {
      plannedTotal_ += std::max<std::int64_t>(0, FileSize64(path));
    }
  }
  for (const std::string& path : sources) AddInput(path);
  std::vector<OtherInput> otherInputs;
  if (selfJoining_) {
    otherInputs.push_back({env_.options->StubName, Message(MsgTheSelfJoiningStub)});
    AddInput(env_.options->StubName);
  }
  // What the volumes will hold, item by item, to know the names they take.
  std::vector<PlannedItem> planned;
  for (int index = 0; const std::optional<RunItem> item = env_.items->ItemAt(index); ++index) {
    PlannedItem entry{item->path, std::max<std::int64_t>(0, FileSize64(item->path)), 0};
    if (type_ == SplitType::Recovery) {
      entry.size = std::max<std::int64_t>(0, item->size);
      entry.header = TSmartCombine{0, 0, 0, item->repairTarget}.RecordSize();
    } else if (records_) {
      entry.header = TFileHeader{0, 0, 0, 0, std::string(NamePart(item->path))}.RecordSize();
    }
    planned.push_back(std::move(entry));
  }
  // Planned again whenever the user moves the outputs to another folder.
  for (;;) {
    const SplitJobShape shape{type_,      setName_,         s_.DestinationPath,
                              uuencode_,  s_.MaxVolumeSize, savedStubSize_,
                              stubFormat_};
    const Result<OutputPlan> plan = PlanOutputs(shape, sources, *env_.files, otherInputs);
    if (!plan.Ok()) return Fail(plan.Why());
    headerReserve_ = plan.Value().headerReserve;
    const Pass asked = AskAboutPlannedOutputs(planned);
    if (asked != Pass::Restart) return asked == Pass::Continue ? BeginCatalog() : asked;
  }
}

// Before the first byte: every file that the planned outputs would replace is asked about, so a
// run never stops half-way over a file the user wants to keep. A removable drive is asked about
// disk by disk, as the disks come.
TSplitThread::Splitter::Pass TSplitThread::Splitter::AskAboutPlannedOutputs(
    const std::vector<PlannedItem>& items) {
  if (env_.disks->DriveKindOf(s_.DestinationPath) != DriveFixed) return Pass::Continue;
  const SplitJobShape shape{type_,      setName_,         s_.DestinationPath,
                            uuencode_,  s_.MaxVolumeSize, savedStubSize_,
                            stubFormat_};
  const OutputConsent::Answer answer = consent_.AskAbout(PlannedOutputNames(shape, items));
  return Refused(answer);
}

TSplitThread::Splitter::Pass TSplitThread::Splitter::Refused(const OutputConsent::Answer& answer) {
  switch (answer.verdict) {
    case OutputConsent::Verdict::kGo:
      return Pass::Continue;
    case OutputConsent::Verdict::kOtherFolder:
      link_.LocationClick();
      return Pass::Restart;
    case OutputConsent::Verdict::kCancelled:
      report_.result = RunResult::Cancelled;
      return Pass::End;
    case OutputConsent::Verdict::kDeclined:
    case OutputConsent::Verdict::kNotRegular:
      break;
  }
  return Fail(Failure{OutputConsent::Why(answer)});
}

TSplitThread::Splitter::Pass TSplitThread::Splitter::FindStub() {
  if (!selfJoining_) return Pass::Continue;
  const std::int64_t size = FileSize64(env_.options->StubName);
  if (size > 0) {
    savedStubSize_ = size;
    char head[4] = {};
    std::string ignored;
    if (std::unique_ptr<File> stub =
            env_.files->Open(env_.options->StubName, OpenMode::Read, &ignored);
        stub && ReadFully(*stub, head, sizeof head)) {
      stubFormat_ = StubFormatOf(std::string_view(head, sizeof head));
    }
    return Pass::Continue;
  }
  const MessageAnswer answer =
      Ask(Message(MsgStubNotFound), MsgCaptionError, MessageIcon::Question, MessageButtons::YesNo);
  if (answer != MessageAnswer::Yes) {
    report_.result = RunResult::Cancelled;
    return Pass::End;
  }
  selfJoining_ = false;
  return Pass::Continue;
}

// The catalog of a separate split grows in memory and is published with the set's last volume.
TSplitThread::Splitter::Pass TSplitThread::Splitter::BeginCatalog() {
  if (type_ != SplitType::Separate || uuencode_) return Pass::Continue;
  if (catalog_.Begin(setName_) != ProfileError::kNone) {
    return Fail(Failure{Message(MsgCannotWriteCatalogEntry, {setName_})});
  }
  catalogBegun_ = true;
  return Pass::Continue;
}

// A stamp later than that of any volume of the set's name that was in the destination when the
// run came to it: sets of one name in one folder never share a stamp, even across machines with
// clocks apart. The folder is read once (a separate split of thousands of files has as many
// sets); the run's own stamps come later than those anyway.
TTimeStamp TSplitThread::Splitter::StampFloor() {
  if (stampsFolder_ != s_.DestinationPath) {
    stampsFolder_ = s_.DestinationPath;
    stampsByBase_.clear();
    for (const std::string& file : env_.files->ListFiles(s_.DestinationPath)) {
      std::unique_ptr<File> volume =
          env_.files->Open(s_.DestinationPath + file, OpenMode::Read, nullptr);
      TVolumeInfo info;
      if (!volume || !ReadVolumeHeader(*volume, info)) continue;
      TTimeStamp& latest = stampsByBase_[ReplaceExtension(file, "")];
      if (LaterStamp(info.SplitStamp, latest)) latest = info.SplitStamp;
    }
  }
  const std::string name =
      type_ == SplitType::Separate ? std::string(NamePart(sourcePath_)) : setName_;
  const auto found =
      stampsByBase_.find(ReplaceExtension(NamePart(VolumeFileName(type_, "", name, 1)), ""));
  return found != stampsByBase_.end() ? NextStamp(found->second) : TTimeStamp{};
}

void TSplitThread::Splitter::Run() {
  if (Cancelled() || Start() != Pass::Continue) return;
  transfer_ =
      TransferSize(s_.IOBlockSize, IsSet(s_.FlushDiskBuffers) || IsSet(s_.VerifyDiskWrites));

  for (std::optional<RunItem> item; (item = env_.items->ItemAt(itemIndex_));) {
    item_ = std::move(*item);
    if (OnePass() == Pass::End) return;
  }
  FinishAfterLastItem();
}

TSplitThread::Splitter::Pass TSplitThread::Splitter::OnePass() {
  if (!volume_) {
    const DriveKind kind = env_.disks->DriveKindOf(s_.DestinationPath);
    if (kind == DriveMissing) {
      return Fail(
          Failure{Message(MsgDiskMissing) + Message(MsgSplitFailed), {}, MsgCaptionCriticalError});
    }
    removable_ = kind == DriveRemovable;
  }
  if (!source_) {
    if (const Pass pass = OpenSource(); pass != Pass::Continue) return pass;
  }
  if (Cancelled()) return Pass::End;
  ShowFileName();

  if (const Pass pass = MakeSureOfTarget(); pass != Pass::Continue) return pass;
  if (Cancelled()) return Pass::End;
  link_.Status(StatusWritingHeaders, diskNumber_);

  if (!volume_) {
    if (volumeNumber_ == 1) info_.SplitStamp = IssueSetStamp(StampFloor());
    std::uint8_t kind = type_ == SplitType::Separate   ? SetKindSeparate
                        : type_ == SplitType::Recovery ? SetKindRecovery
                                                       : SetKindSolid;
    if (selfJoining_) kind = SetKindSelfJoining;
    info_.SetKind = kind;
    info_.VolumeNumber = volumeNumber_;
  }
  if (type_ == SplitType::Separate || type_ == SplitType::Binary) {
    info_.SetSize = sourceSize_;
  } else if (type_ == SplitType::Solid) {
    info_.SetSize = plannedTotal_;
  } else {
    info_.SetSize = env_.items->SetSize().value_or(0);
  }
  if (runTotal_ == 0) runTotal_ = info_.SetSize;

  if (Cancelled()) return Pass::End;
  if (!volume_) {
    if (const Pass pass = OpenVolume(); pass != Pass::Continue) return pass;
  }
  if (const Pass pass = WriteHeaderAndRegister(); pass != Pass::Continue) return pass;
  if (Cancelled()) return Pass::End;
  link_.Status(StatusWorking, diskNumber_);

  if (const Pass pass = TransferData(); pass != Pass::Continue) return pass;
  if (volume_->EndPiece() != HeaderOk) return Fail(WriteFailure());
  // The encoded parts of a separate split are named after the file. The name changes only here,
  // at the end of the piece: the volume that was just filled was sized with the name it had.
  if (type_ == SplitType::Separate && uuencode_) setName_ = std::string(NamePart(sourcePath_));
  if (fileDone_ == sourceSize_) {
    if (const Pass pass = CompleteFile(); pass != Pass::Continue) return pass;
  }
  if (volume_ && volume_->Full()) return CloseFullVolume();
  return Pass::Restart;
}

void TSplitThread::Splitter::NextDisk() {
  ++diskNumber_;
  volumesOnDisk_ = 0;
  if (type_ != SplitType::Separate) return;
  // The list names the disks that hold the file's volumes: one it never used drops out.
  const std::string number = std::to_string(diskNumber_);
  resides_ = fileVolumes_ > 0 ? resides_ + "," + number : number;
}

TSplitThread::Splitter::Pass TSplitThread::Splitter::OpenSource() {
  std::string error;
  sourcePath_ = item_.path;
  // A recovery item is a range of the intact file.
  if (type_ == SplitType::Recovery) sourceSize_ = item_.size;
  // Taken before the open: a change made after this point shows when the file is offered for
  // deletion.
  sourceOpenedAs_ = env_.files->Identify(sourcePath_);
  source_ = env_.files->Open(sourcePath_, OpenMode::Read, &error);
  if (source_) {
    fileDone_ = 0;
    if (type_ != SplitType::Recovery) {
      // The size counts as it is now, whatever it was when the source was listed.
      sourceSize_ = source_->Size();
      if (type_ == SplitType::Binary) {
        SplitJobShape shape;
        shape.type = type_;
        setName_ = SetNameFor(shape, sourcePath_);
      }
      return Pass::Continue;
    }
    if (!fileCrcKnown_) {
      const Result<std::uint32_t> crc = WholeFileCrc(*source_);
      if (!crc.Ok()) return Fail(crc.Why());
      fileCrc_ = crc.Value();
      fileCrcKnown_ = true;
    }
    if (item_.offset < 0 || sourceSize_ < 0 || item_.offset > source_->Size() - sourceSize_) {
      // A range the intact file does not hold is named at the end; the others still go into
      // volumes.
      report_.unusableRanges.push_back(std::to_string(item_.offset) + "," +
                                       std::to_string(sourceSize_));
      source_.reset();
      ++itemIndex_;
      return Pass::Restart;
    }
    if (!source_->Seek(item_.offset)) {
      return Fail(CriticalFailure(Message(MsgCannotRead, {sourcePath_})));
    }
    return Pass::Continue;
  }
  const MessageAnswer answer =
      Ask(AbortRetryIgnoreText(MsgCannotOpenSource, sourcePath_), MsgCaptionActionRequest,
          MessageIcon::Question, MessageButtons::AbortRetryIgnore);
  if (answer == MessageAnswer::Retry) return Pass::Restart;
  if (answer == MessageAnswer::Ignore) {
    report_.skippedSources.push_back(sourcePath_);
    ++itemIndex_;
    return Pass::Restart;
  }
  report_.result = RunResult::Failed;
  return Pass::End;
}

Result<std::uint32_t> TSplitThread::Splitter::WholeFileCrc(File& file) {
  const Failure unreadable = CriticalFailure(Message(MsgCannotReadSource, {sourcePath_}));
  std::uint32_t crc = 0xFFFFFFFFu;
  if (!file.Seek(0)) return unreadable;
  const std::int64_t chunk = std::clamp<std::int64_t>(file.Size(), 1, transfer_);
  std::uint8_t* buffer = Buffer(chunk);
  if (buffer == nullptr) return NoMemoryFor(chunk);
  for (std::int64_t got = chunk; got == chunk;) {
    got = file.Read(buffer, chunk);
    if (got < 0) return unreadable;
    UpdateCRC32(buffer, static_cast<std::size_t>(got), crc, false, false);
  }
  return ~crc;
}

TSplitThread::Splitter::Pass TSplitThread::Splitter::MakeSureOfTarget() {
  // While a volume is open its capacity is known; the free space matters only for the next one.
  if (volume_) return Pass::Continue;
  for (;;) {
    if (removable_ && diskWanted_) {
      if (IsSet(s_.UseSounds) && env_.playSound) env_.playSound(SoundPrompt);
      link_.Status(StatusPrompt, diskNumber_);
      if (Cancelled()) return Pass::End;
      const DriveKind kind = env_.disks->DriveKindOf(s_.DestinationPath);
      if (kind == DriveMissing) {
        Ask(Message(MsgDiskMissing) + Message(MsgSplitFailed), MsgCaptionError,
            MessageIcon::Warning);
        freeSpace_ = -1;
        continue;
      }
      removable_ = kind == DriveRemovable;
      if (IsSet(s_.AskFormatDisk) && removable_) {
        OfferFormat();
        if (Cancelled()) return Pass::End;
      }
    }
    freeSpace_ = env_.disks->DiskFreeSpace(s_.DestinationPath);
    if (freeSpace_ != -1) break;
    diskWanted_ = true;
    if (!removable_) {
      return Fail(
          Failure{Message(MsgFreeSpaceUnknown, {s_.DestinationPath}), Message(MsgSplitFailed)});
    }
    if (Cancelled()) return Pass::End;
  }
  if (removable_ && uuencode_) {
    const MessageAnswer answer = Ask(Message(MsgUuencodeToRemovable), MsgCaptionActionRequest,
                                     MessageIcon::Question, MessageButtons::YesNo);
    if (answer != MessageAnswer::Yes) {
      report_.result = RunResult::Cancelled;
      return Pass::End;
    }
    link_.LocationClick();
    return Pass::Restart;
  }
  return Pass::Continue;
}

// Offers to format the disk just inserted. Whatever comes of it the free space is measured next,
// so a disk that was not formatted is used as it is (and a drive that cannot be formatted never
// keeps the free space of the disk before it).
void TSplitThread::Splitter::OfferFormat() {
  const std::string drive = env_.disks->DrivePart(s_.DestinationPath);
  const auto notice = [this](const std::string& text) {
    if (formatNoticeShown_) return;  // said once per run, not at every disk
    formatNoticeShown_ = true;
    Ask(text, MsgCaptionMessage, MessageIcon::Information);
  };
  std::vector<std::string> readFiles;
  for (const Input& input : inputs_) readFiles.push_back(input.path);
  for (const std::string& file : readFiles) {
    if (env_.disks->DrivePart(file) == drive) {
      notice("The disk in drive " + drive + " holds " + PrintableText(file) +
             ", which this split reads. It is not formatted.");
      return;
    }
  }
  // A disk that holds a volume of this very run (the disk of volume 1 still in the drive at
  // "Insert disk 2") is never offered.
  for (const PlacedVolume& volume : placedVolumes_) {
    const FileIdentity now = env_.files->Identify(volume.path);
    if (now.exists && now.device == volume.key.device && now.inode == volume.key.inode) {
      Ask("The disk in drive " + drive + " holds " + PrintableText(volume.path) +
              ", which this split wrote. It is not formatted.",
          MsgCaptionMessage, MessageIcon::Information);
      return;
    }
    readFiles.push_back(volume.path);
  }
  FormatRequest request;
  request.drive = drive;
  request.keep = readFiles;
  request.confirm = [this, &drive](const DiskSummary& disk) {
    MessageRequest box{FormatQuestion(drive, disk), Message(MsgCaptionActionRequest),
                       MessageIcon::Question, MessageButtons::YesNo};
    // Erasing needs the user's own Yes: neither --yes nor a stored option answers it.
    box.userMustAnswer = true;
    return link_.Ask(box) == MessageAnswer::Yes;
  };
  NoFormatService none;
  const FormatResult result = (env_.format ? *env_.format : none).FormatDisk(request);
  if (result.outcome == FormatOutcome::Failed) {
    Ask("The disk in drive " + drive + " was not formatted: " + result.detail + ".",
        MsgCaptionError, MessageIcon::Warning);
  } else if (result.outcome == FormatOutcome::CannotFormat) {
    notice("The disk in drive " + drive + " cannot be formatted: " + result.detail +
           ". The split goes on with the disk as it is.");
  }
}

TSplitThread::Splitter::Pass TSplitThread::Splitter::OpenVolume() {
  const std::string name =
      type_ == SplitType::Separate ? std::string(NamePart(sourcePath_)) : setName_;
  volumePath_ = VolumeFileName(type_, s_.DestinationPath, name, volumeNumber_);
  stubSize_ = selfJoining_ && volumeNumber_ == 1 ? savedStubSize_ : 0;
  if (stubSize_ > 0) volumePath_ = SelfJoiningFileName(volumePath_, stubFormat_);
  if (const Pass agreed = AgreeOnVolumeName(); agreed != Pass::Continue) return agreed;
  const VolumeBudget budget{removable_, IsSet(s_.EnableGap), s_.GapSize, s_.MaxVolumeSize,
                            stubSize_};
  if (!HasMinimumSpace(freeSpace_, budget)) {
    const std::string text = Message(MsgNoSpaceReplaceDisk);
    if (!removable_) {
      // A fixed drive gets no new disk: the user makes room or gives up.
      const MessageAnswer answer =
          Ask(text, MsgCaptionError, MessageIcon::Warning, MessageButtons::RetryCancel);
      if (answer != MessageAnswer::Retry) {
        return Fail(Failure{Message(MsgNoSpaceOnTarget), Message(MsgSplitFailed)});
      }
      return Pass::Restart;
    }
    Ask(text, MsgCaptionError, MessageIcon::Warning);
    diskWanted_ = true;
    // A disk that already holds volumes of this run is full: the next one is a new disk.
    if (volumesOnDisk_ > 0) NextDisk();
    return Pass::Restart;
  }
  std::unique_ptr<File> file;
  if (const Pass pass = CreateVolumeFile(file); pass != Pass::Continue) return pass;
  volume_ = std::make_unique<VolumeWriter>(std::move(file), info_,
                                           VolumeWriter::Layout{records_, stubSize_});
  ++volumesOnDisk_;
  ++fileVolumes_;
  setFinishedInVolume_ = false;

  // Measured again now that the file exists; a drive that cannot tell is taken to have room.
  std::int64_t capacity = 0;
  freeSpace_ = env_.disks->DiskFreeSpace(s_.DestinationPath);
  if (freeSpace_ < 0) {
    capacity = s_.MaxVolumeSize - stubSize_;
  } else {
    capacity = VolumeCapacity(freeSpace_, budget);
    if (CapacityLimitedBySpace(freeSpace_, budget)) {
      // A volume that fills the drive keeps room for the next file's header, unless the gap
      // left on the disk already holds it.
      const std::int64_t gap = budget.removable && budget.gapEnabled ? budget.gapSize : 0;
      capacity -= std::max<std::int64_t>(0, headerReserve_ - gap);
    }
  }
  if (stubSize_ > 0) capacity -= kStubTrailerSize;
  if (volume_->WriteRecords() != HeaderOk) return Fail(WriteFailure());
  volume_->SetCapacity(uuencode_ ? UUECapacity(setName_, capacity) : capacity);
  return Pass::Continue;
}

// The user's word on what is at the volume's name, unless given before. On a removable disk the
// space of a file the user agreed to replace counts for the new volume: it goes now, just before
// the volume is written.
TSplitThread::Splitter::Pass TSplitThread::Splitter::AgreeOnVolumeName() {
  if (ReplacedInput(volumePath_) != nullptr || outputs_.contains(volumePath_)) {
    return Pass::Continue;  // refused with its own message when the file is created
  }
  const OutputConsent::Answer answer = consent_.RuleFor(volumePath_);
  if (const Pass refused = Refused(answer); refused != Pass::Continue) return refused;
  volumeRule_ = answer.rule;
  if (removable_ && volumeRule_.replacing &&
      env_.files->Inspect(volumePath_).key == *volumeRule_.replacing &&
      env_.files->Remove(volumePath_)) {
    freeSpace_ = env_.disks->DiskFreeSpace(s_.DestinationPath);
  }
  return Pass::Continue;
}

// Creates the volume file, for volume 1 of a self-joining set from the stub. Never over one of
// the run's own sources or outputs; the file reaches its name only when it is complete.
TSplitThread::Splitter::Pass TSplitThread::Splitter::CreateVolumeFile(
    std::unique_ptr<File>& volume) {
  env_.files->CreateFolder(std::string(FolderPart(volumePath_)));
  if (const std::string* input = ReplacedInput(volumePath_)) {
    return Fail(Failure{WouldOverwrite(volumePath_, *input)});
  }
  if (!ClaimOutput(volumePath_)) {
    return Fail(Failure{Message(MsgWouldReplaceOwnOutput, {volumePath_})});
  }
  std::string error;
  std::unique_ptr<PendingFile> file = env_.files->BeginOutput(volumePath_, false, &error);
  if (file && stubSize_ > 0) {
    // A first volume that did not get its stub whole is no program: like a volume not opened.
    std::unique_ptr<File> stub = env_.files->Open(env_.options->StubName, OpenMode::Read, &error);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(stubSize_));
    const bool copied = stub && ReadFully(*stub, bytes.data(), stubSize_) &&
                        WriteFully(*file, bytes.data(), stubSize_);
    if (!copied) file.reset();
    // Runs wherever it can be read.
    if (file) volumeRule_.mode = file->Mode() | ((file->Mode() & 0444) >> 2);
  }
  if (file) {
    volumeFile_ = file.get();
    volume = std::move(file);
    return Pass::Continue;
  }

  outputs_.erase(volumePath_);
  const MessageAnswer answer =
      Ask(AbortRetryIgnoreText(MsgCannotOpenVolume, volumePath_, error), MsgCaptionActionRequest,
          MessageIcon::Question, MessageButtons::AbortRetryIgnore);
  if (answer == MessageAnswer::Retry) {
    link_.LocationClick();
    return Pass::Restart;
  }
  if (answer == MessageAnswer::Ignore) {
    source_.reset();
    report_.skippedSources.push_back(sourcePath_);
    ++itemIndex_;
    return Pass::Restart;
  }
  report_.result = RunResult::Failed;
  return Pass::End;
}

bool TSplitThread::Splitter::ClaimOutput(const std::string& path) {
  return outputs_.insert(path).second;
}

Status TSplitThread::Splitter::Publish(PendingFile& file, PublishRule rule, bool askIfTaken) {
  rule.flush = IsSet(s_.FlushDiskBuffers);
  OutputResult result = file.Publish(rule);
  if (result == OutputResult::kTaken && askIfTaken) {
    // Somebody put a file there while the run went on: it is asked about like any other.
    const OutputConsent::Answer answer = consent_.RuleFor(file.FinalPath());
    if (answer.verdict != OutputConsent::Verdict::kGo) return Failure{OutputConsent::Why(answer)};
    rule.replacing = answer.rule.replacing;
    result = file.Publish(rule);
  }
  if (result == OutputResult::kOk) return {};
  return Failure{PublishFailureText(file.FinalPath(), result, file.LastError())};
}

Status TSplitThread::Splitter::WriteTextOutput(const std::string& path, const std::string& text,
                                               bool replaceable, bool* declined) {
  if (const std::string* input = ReplacedInput(path)) return Failure{WouldOverwrite(path, *input)};
  if (!ClaimOutput(path)) return Failure{Message(MsgReplacesOwnOutput, {path})};
  PublishRule rule;
  if (replaceable) {
    const OutputConsent::Answer answer = consent_.RuleFor(path);
    if (answer.verdict != OutputConsent::Verdict::kGo) {
      outputs_.erase(path);
      if (declined != nullptr) *declined = answer.verdict != OutputConsent::Verdict::kNotRegular;
      return Failure{OutputConsent::Why(answer)};
    }
    rule = answer.rule;
  }
  std::string error;
  std::unique_ptr<PendingFile> file = env_.files->BeginOutput(path, false, &error);
  Status status;
  if (!file) {
    status = Failure{PrintableText(path) + ": " + error};
  } else if (!WriteFully(*file, text.data(), static_cast<std::int64_t>(text.size()))) {
    status = Failure{PrintableText(path) + ": " + Message(MsgFileIncomplete)};
  } else {
    status = Publish(*file, rule, replaceable);
  }
  if (!status.Ok()) outputs_.erase(path);
  return status;
}

// The input that an output of this name would overwrite (under this or another name), or null.
const std::string* TSplitThread::Splitter::ReplacedInput(const std::string& path) {
  const FileIdentity existing = env_.files->Identify(path);
  if (!existing.exists) return nullptr;
  const auto input = inputByKey_.find({existing.device, existing.inode});
  return input == inputByKey_.end() ? nullptr : &inputs_[input->second].path;
}

std::string TSplitThread::Splitter::WouldOverwrite(const std::string& output,
                                                   const std::string& input) const {
  const bool stub = selfJoining_ && input == env_.options->StubName;
  return Message(stub ? MsgWouldOverwriteStub : MsgWouldOverwriteSource, {output, input});
}

TSplitThread::Splitter::Pass TSplitThread::Splitter::WriteHeaderAndRegister() {
  // A piece that goes on from the volume before starts where that one left it.
  const HeaderResult begun =
      type_ == SplitType::Recovery
          ? volume_->BeginPiece(
                TSmartCombine{fileCrc_, item_.offset + fileDone_, 0, item_.repairTarget})
          : volume_->BeginPiece(
                TFileHeader{sourceSize_, fileDone_, 0, 0, std::string(NamePart(sourcePath_))});
  if (begun != HeaderOk) return Fail(WriteFailure());
  if (!records_) return Pass::Continue;

  TOptRecord& options = *env_.options;
  // Without a registration (the user has not let Kelvane open its files) nothing is registered,
  // and nothing is recorded as registered.
  if (volumeNumber_ > options.ReggedExt && env_.registerFileType) {
    std::string extension = std::to_string(volumeNumber_);
    extension.insert(0, 1, 's');
    const TExtRegInfo info{extension, kVolumeTypeSuffix, kVolumeTypeDescription,
                           env_.programPath + ",0", env_.programPath + " \"%1\""};
    if (const Status registered = env_.registerFileType(info); !registered.Ok()) {
      // The desktop's reason on a line of its own: a file in the way is the user's to move.
      Ask(Message(MsgRegisterExtensionFailed) + "\r\n" + registered.Why().text, MsgCaptionError,
          MessageIcon::Warning);
    }
    options.ReggedExt = volumeNumber_;
  }
  return Pass::Continue;
}

TSplitThread::Splitter::Pass TSplitThread::Splitter::TransferData() {
  while (!volume_->Full() && fileDone_ != sourceSize_) {
    const std::int64_t count = std::min({transfer_, volume_->Room(), sourceSize_ - fileDone_});
    std::uint8_t* buffer = Buffer(count);
    if (buffer == nullptr) return Fail(NoMemoryFor(count));
    const std::int64_t got = source_->Read(buffer, count);
    if (got < 0) return Fail(CriticalFailure(Message(MsgCannotReadSource, {sourcePath_})));
    if (got == 0) return Fail(CriticalFailure(Message(MsgSourceShrank, {sourcePath_})));
    fileDone_ += got;
    runDone_ += got;
    if (!volume_->Append(buffer, got)) return Fail(WriteFailure());
    Progress();
    if (IsSet(s_.FlushDiskBuffers) && !volume_->Output().Flush()) return Fail(WriteFailure());
    if (IsSet(s_.VerifyDiskWrites) &&
        !ReadBackMatches(volume_->Output(), buffer, got, verifyBuffer_)) {
      return Fail(Failure{Message(MsgVerifyFailed)});
    }
    env_.control->CheckPoint();
    if (Cancelled()) return Pass::End;
  }
  return Pass::Continue;
}

// The volume records are written again where they are (behind the stub of a self-joining first
// volume) with LastVolume set.
Status TSplitThread::Splitter::FinishSetInVolume() {
  setFinishedInVolume_ = volume_->MarkLast() == HeaderOk;
  if (!setFinishedInVolume_) return WriteFailure();
  return {};
}

// A volume closed earlier becomes the set's last: its records are written again with LastVolume.
// It is the run's own file, in place since it was closed; only that very file is written to.
Status TSplitThread::Splitter::MarkLastVolume(const std::string& path) {
  std::unique_ptr<File> volume = env_.files->Open(path, OpenMode::ReadWrite, nullptr);
  const FileIdentity now = env_.files->Identify(path);
  const bool ours = !setVolumes_.empty() && setVolumes_.back().path == path &&
                    now.device == setVolumes_.back().key.device &&
                    now.inode == setVolumes_.back().key.inode;
  setFinishedInVolume_ = volume && ours && MarkVolumeLast(*volume) == HeaderOk;
  if (!setFinishedInVolume_) return CriticalFailure(Message(MsgCannotWriteVolume, {path}));
  return {};
}

TSplitThread::Splitter::Pass TSplitThread::Splitter::CompleteFile() {
  const bool anotherFollows = env_.items->ItemAt(itemIndex_ + 1).has_value();
  const bool setEnds =
      type_ == SplitType::Separate || type_ == SplitType::Binary || !anotherFollows;
  if (records_ && setEnds) {
    if (const Status marked = FinishSetInVolume(); !marked.Ok()) return Fail(marked);
  }
  source_.reset();
  fileVolumes_ = 0;
  if (IsSet(s_.MoveFiles) && type_ != SplitType::Recovery) {
    pendingDeletions_.push_back({sourcePath_, sourceOpenedAs_, sourceSize_});
  }
  if (Cancelled()) return Pass::End;

  if (type_ == SplitType::Separate || type_ == SplitType::Binary || (uuencode_ && setEnds)) {
    if (const Status closed = CloseVolume(true); !closed.Ok()) return Fail(closed);
    if (type_ == SplitType::Separate || type_ == SplitType::Binary) setVolumes_.clear();
  }
  if (type_ == SplitType::Separate && !uuencode_) {
    AddCatalogItem();
    if (!anotherFollows) PlaceCatalog();
  }
  ++itemIndex_;
  diskWanted_ = false;
  if (Cancelled()) return Pass::End;
  if (type_ == SplitType::Binary && !uuencode_) {
    WriteBatchFile();
    if (report_.result == RunResult::Done) WriteCombineScript();
  }
  if (type_ == SplitType::Separate || type_ == SplitType::Binary) {
    volumeNumber_ = 1;
    fileDone_ = 0;
    Progress();
  }
  // Everything of the file is in place now, unless a solid volume holding its end is still open:
  // then the file is offered once that volume is closed.
  if (!volume_) OfferSourceDeletions();
  return Pass::Continue;
}

TSplitThread::Splitter::Pass TSplitThread::Splitter::CloseFullVolume() {
  if (const Status closed = CloseVolume(false); !closed.Ok()) return Fail(closed);
  OfferSourceDeletions();
  ++volumeNumber_;
  diskWanted_ = true;
  if (removable_) NextDisk();
  return Pass::Restart;
}

// Closes the volume and puts it in place, or encodes it: the uuencoded part is put in place and
// the volume itself never is. `endsFile`: the volume is the last of a file (of the set, for a
// solid split). A part that could not be encoded is reported and the job goes on.
Status TSplitThread::Splitter::CloseVolume(bool endsFile) {
  if (!volume_) return {};
  Status status;
  if (!volume_->Finish()) {
    status = WriteFailure();
  } else if (uuencode_) {
    if (const Status encoded = EncodeVolume(endsFile || uueAfter_); !encoded.Ok()) {
      report_.result = RunResult::Failed;
      Show(encoded.Why());
      // A source is offered for deletion only when all of it went into outputs made without
      // error.
      pendingDeletions_.clear();
    }
  } else {
    status = Publish(*volumeFile_, volumeRule_);
    if (status.Ok()) {
      report_.volumes.push_back(volumePath_);
      setVolumes_.push_back({volumePath_, diskNumber_, volumeFile_->Key()});
      placedVolumes_.push_back(setVolumes_.back());
      if (env_.volumePlaced) env_.volumePlaced(volumePath_, volume_->RecordsEnd());
    }
  }
  // An unpublished volume goes with its writer.
  volume_.reset();
  volumeFile_ = nullptr;
  volumeRule_ = {};
  return status;
}

// The finished volume becomes a uuencoded part; the binary volume goes once that has worked.
Status TSplitThread::Splitter::EncodeVolume(bool lastPart) {
  link_.Status(StatusEncoding, diskNumber_);
  UUEncodeJob job;
  job.restoreName = uueAfter_ ? ShortDosName(NamePart(volumePath_)) : setName_;
  job.outputName = UUEPartName(setName_, volumeNumber_);
  job.nextPartName = UUEPartName(setName_, volumeNumber_ + 1);
  job.partNumber = volumeNumber_;
  job.multiPart = uueFirst_;
  job.lastPart = lastPart;
  const std::string outputPath = s_.DestinationPath + job.outputName;

  // The encoder's own text is shown as it is; what it was working on follows on its own line.
  UUEncodeError error = UUEncodeError::Other;
  std::string detail = outputPath;
  PublishRule rule;
  if (const std::string* input = ReplacedInput(outputPath)) {
    detail = WouldOverwrite(outputPath, *input);
  } else if (!ClaimOutput(outputPath)) {
    detail = Message(MsgReplacesOwnOutput, {outputPath});
  } else if (const OutputConsent::Answer answer = consent_.RuleFor(outputPath);
             answer.verdict != OutputConsent::Verdict::kGo) {
    detail = OutputConsent::Why(answer);
  } else {
    rule = answer.rule;
    std::string reason;
    std::unique_ptr<PendingFile> output = env_.files->BeginOutput(outputPath, false, &reason);
    if (output && volumeFile_->Seek(0)) {
      error = UUEncode(*volumeFile_, *output, job);
      if (error == UUEncodeError::None) {
        if (const Status published = Publish(*output, rule); !published.Ok()) {
          error = UUEncodeError::Io;
          detail = published.Why().text;
        }
      }
    } else {
      error = UUEncodeError::Io;
      detail = outputPath + ": " + (output ? ErrnoText(volumeFile_->LastError()) : reason);
    }
  }
  if (error != UUEncodeError::None) return Failure{std::string(UUEncodeErrorText(error)), detail};
  report_.encoded.push_back(outputPath);
  return {};
}

// The batch file that rebuilds a binary split. Beside the volumes it replaces an older one, as a
// volume does; the home folder, the second place to try, is no folder of the run's, so nothing
// there is ever replaced, and the user is told where the file went.
void TSplitThread::Splitter::WriteBatchFile() {
  const std::string text =
      CombineBatchText({setName_, sourceSize_, SplitTimeText(info_.SplitStamp), volumeNumber_});
  bool declined = false;  // the user kept the file there: it is not written elsewhere either
  const auto writeTo = [&](const std::string& folder, bool replaceable) -> Status {
    const std::string path = folder + CombineBatchFileName(setName_);
    if (text.empty()) return Failure{Message(MsgBatchNameUnusable)};
    const Status written = WriteTextOutput(path, text, replaceable, &declined);
    if (written.Ok()) report_.batchFiles.push_back(path);
    return written;
  };
  const Status beside = writeTo(s_.DestinationPath, true);
  if (beside.Ok()) return;
  const char* home = std::getenv("HOME");
  Status elsewhere = beside;
  if (!declined && home != nullptr && home[0] == '/') {
    elsewhere = writeTo(std::string(home) + "/", false);
    if (elsewhere.Ok()) {
      Show(Failure{Message(MsgBatchWrittenElsewhere, {report_.batchFiles.back()}),
                   beside.Why().text, MsgCaptionMessage},
           MessageIcon::Information);
      return;
    }
  }
  // The slices cannot be joined without it: the run fails, and says so.
  report_.result = RunResult::Failed;
  std::string detail = beside.Why().text;
  if (elsewhere.Why().text != detail) detail += "\r\n" + elsewhere.Why().text;
  Show(
      Failure{Message(MsgCannotWriteBatch, {setName_}) + " " + Message(MsgBatchMissing, {setName_}),
              detail});
}

void TSplitThread::Splitter::WriteCombineScript() {
  const std::string path = s_.DestinationPath + CombineScriptFileName(setName_);
  const std::string text =
      CombineScriptText({std::string(NamePart(sourcePath_)), ReplaceExtension(setName_, ""),
                         sourceSize_, volumeNumber_});
  const Status written = text.empty() ? Status(Failure{Message(MsgBatchNameUnusable)})
                                      : WriteTextOutput(path, text, true);
  if (written.Ok()) {
    report_.combineScripts.push_back(path);
    return;
  }
  report_.result = RunResult::Failed;
  Show(Failure{Message(MsgCannotWriteScript, {path}), written.Why().text});
}

// Move mode: a source is offered for deletion only once every volume holding its data has been
// closed without error, and only when it is still the file that was split.
void TSplitThread::Splitter::OfferSourceDeletions() {
  std::vector<PendingDeletion> offers;
  offers.swap(pendingDeletions_);
  for (const PendingDeletion& offer : offers) {
    if (Cancelled()) return;
    if (SourceUnchanged(offer.path, offer.openedAs, offer.splitSize)) {
      OfferDeletion(offer.path, false);
    }
  }
}

// A source that grew, shrank, was written to or replaced while it was split is not what its
// volumes hold: it is kept, and the run fails.
bool TSplitThread::Splitter::SourceUnchanged(const std::string& path, const FileIdentity& before,
                                             std::int64_t splitSize) {
  const FileIdentity now = env_.files->Identify(path);
  if (now.SameFileAs(before) && now.size == splitSize && before.size == splitSize &&
      now.modifiedNanoseconds == before.modifiedNanoseconds) {
    return true;
  }
  report_.result = RunResult::Failed;
  Show(Failure{Message(MsgSourceChanged, {path})});
  return false;
}

void TSplitThread::Splitter::OfferDeletion(const std::string& path, bool showProgress) {
  if (const Status deleted =
          StatusOf(ConfirmDeleteFile(link_, path, showProgress, IsSet(s_.MoveToBin)));
      !deleted.Ok()) {
    Show(deleted.Why(), MessageIcon::Error);
  }
}

void TSplitThread::Splitter::AddCatalogItem() {
  const CatalogItem item{itemIndex_ + 1, info_.SplitStamp, std::string(NamePart(sourcePath_)),
                         sourceSize_,    volumeNumber_,    resides_};
  if (catalog_.AddItem(itemIndex_ + 1, item) != ProfileError::kNone) {
    Show(Failure{Message(MsgCannotWriteCatalogEntry, {sourcePath_})});
  }
  // The next file starts on the disk this one ended on.
  resides_ = resides_.substr(resides_.rfind(',') + 1);
}

void TSplitThread::Splitter::PlaceCatalog() {
  if (catalogPlaced_ || !catalogBegun_) return;
  catalogPlaced_ = true;
  // The catalog travels with the volumes and is put in place as they are.
  const std::string text = catalog_.Text();
  std::string target = s_.DestinationPath + setName_ + kCatalogExtension;
  Status placed = WriteTextOutput(target, text, true);
  if (placed.Ok()) {
    report_.catalogPath = target;
    return;
  }
  Ask(Message(MsgCannotPlaceCatalog, {target}) + "\r\n" + placed.Why().text, MsgCaptionError,
      MessageIcon::Information);
  std::string folder =
      link_.BrowseForFolder(Message(MsgSelectDestinationTitle), s_.DestinationPath);
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (!folder.empty()) {
    target = folder + "/" + setName_ + kCatalogExtension;
    placed = WriteTextOutput(target, text, true);
    if (placed.Ok()) {
      report_.catalogPath = target;
      return;
    }
  }
  // A separate split promises its catalog: without it the run has not done what it said.
  report_.result = RunResult::Failed;
  Show(Failure{Message(MsgCatalogNotCreated) + " " + Message(MsgCatalogMissing, {target}),
               folder.empty() ? std::string() : placed.Why().text});
}

// The run always leaves a finished set: when its last sources were skipped the open volume still
// becomes the last one, and the catalog goes into place.
void TSplitThread::Splitter::FinishAfterLastItem() {
  Status finished;
  if (volume_) {
    if (records_ && !setFinishedInVolume_) finished = FinishSetInVolume();
    if (finished.Ok()) finished = CloseVolume(true);
  } else if (records_ && !setFinishedInVolume_ && !report_.volumes.empty()) {
    // The last volume was closed full while a file followed that was then skipped.
    finished = MarkLastVolume(report_.volumes.back());
  }
  if (!finished.Ok()) {
    Fail(finished);
    return;
  }
  // The set is whole now: none of its volumes is left over if a later step fails.
  setVolumes_.clear();
  if (type_ == SplitType::Separate) PlaceCatalog();
  OfferSourceDeletions();
  if (type_ == SplitType::Recovery) {
    const std::vector<std::string> unusable = env_.items->Unusable();
    report_.unusableRanges.insert(report_.unusableRanges.begin(), unusable.begin(), unusable.end());
    if (report_.volumes.empty()) {
      Fail(Failure{Message(MsgNoRecoveryVolume)});
      return;
    }
    if (report_.unusableRanges.empty()) {
      Ask(Message(MsgRecoveryGenerated), MsgCaptionMessage, MessageIcon::Information);
    } else {
      std::string list;
      for (const std::string& range : report_.unusableRanges) list += "\r\n" + PrintableText(range);
      Ask(Message(MsgUnusableRanges, {PrintableText(sourcePath_)}) + list, MsgCaptionError,
          MessageIcon::Warning);
    }
  }
  if (!report_.skippedSources.empty()) {
    std::string list;
    for (const std::string& path : report_.skippedSources) {
      list += (list.empty() ? "" : "\r\n") + path;
    }
    Fail(Failure{Message(MsgFilesSkipped), list, MsgCaptionMessage});
  }
}

void TSplitThread::Splitter::Progress() {
  link_.Progress(Percent(fileDone_, sourceSize_), Percent(runDone_, runTotal_));
}

void TSplitThread::Splitter::ShowFileName() { link_.FileName(sourcePath_, volumeNumber_); }

void TSplitThread::Splitter::CleanUp() {
  buffer_.Release();
  verifyBuffer_.clear();
  verifyBuffer_.shrink_to_fit();
  // The unfinished volume never reaches its name; sources are never offered for deletion after a
  // cancel or an error.
  volume_.reset();
  volumeFile_ = nullptr;
  source_.reset();
  pendingDeletions_.clear();
  if (env_.control->Terminated() && report_.result == RunResult::Done) {
    report_.result = RunResult::Cancelled;
  }
  OfferLeftVolumes();
}

// A run that ends before its set does leaves the set's complete volumes in place: they are named,
// and those in reach now (on the disk in the drive) are offered for deletion.
void TSplitThread::Splitter::OfferLeftVolumes() {
  if (report_.result == RunResult::Done || setVolumes_.empty()) return;
  std::string list;
  std::vector<const PlacedVolume*> reachable;
  for (const PlacedVolume& volume : setVolumes_) {
    list += "\r\n" + PrintableText(volume.path);
    if (removable_) list += " (disk " + std::to_string(volume.disk) + ")";
    const FileIdentity now = env_.files->Identify(volume.path);
    if (now.exists && now.device == volume.key.device && now.inode == volume.key.inode) {
      reachable.push_back(&volume);
    }
    report_.leftVolumes.push_back(volume.path);
  }
  const std::string text = Message(MsgVolumesLeft) + list;
  if (reachable.empty()) {
    Ask(text, MsgCaptionMessage, MessageIcon::Information);
    return;
  }
  const std::string question = text + "\r\nDelete the " + std::to_string(reachable.size()) +
                               " of them in reach now? They cannot be combined without the rest.";
  if (Ask(question, MsgCaptionActionRequest, MessageIcon::Question, MessageButtons::YesNo) !=
      MessageAnswer::Yes) {
    return;
  }
  for (const PlacedVolume* volume : reachable) {
    if (env_.files->Remove(volume->path)) std::erase(report_.leftVolumes, volume->path);
  }
}

// Every message comes before the window hears that the run is over.
void TSplitThread::Splitter::Finish() {
  if (failure_) {
    Show(*failure_,
         failure_->caption == MsgCaptionMessage ? MessageIcon::Information : MessageIcon::Error);
  }
  if (!failure_ && report_.result == RunResult::Done && env_.beforeDone) env_.beforeDone();
  if (IsSet(s_.UseSounds) && env_.playSound) env_.playSound(SoundFinish);
  link_.Status(StatusDone, diskNumber_);
}

TSplitThread::TSplitThread(const TSettingsRecord& settings, SplitEnvironment environment)
    : settings_(settings), environment_(std::move(environment)) {}

TSplitThread::~TSplitThread() = default;

void TSplitThread::Execute() {
  report_ = SplitReport{};
  environment_.control->WorkerStarted();
  Splitter splitter(settings_, environment_, report_, RunTotal);
  splitter.Run();
  splitter.CleanUp();
  splitter.Finish();
  environment_.control->WorkerFinished();
}

const SplitReport& TSplitThread::Report() const { return report_; }

}  // namespace kelvane
