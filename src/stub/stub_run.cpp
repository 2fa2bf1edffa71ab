/*
 * Carries out one self-joining run. Run prints the banner, settles the destination folder, takes
 * the set stamp from the stub's own file and hands over to CombineVolumes. CombineVolumes keeps
 * listing the files named like the current volume, takes unread volumes of the same set through
 * TakeVolume, and copies their pieces with CopyPiece into pending outputs opened by OutputFor.
 * ledger_ tracks pieces and damage. Outputs are put in place only by Publish: all of them in
 * CompleteSet once the ledger is complete, or, after a failure or a stop, only the whole ones
 * through SettleOutputs. Every exit passes through FinishRun.
 */
#include "stub/stub_run.h"

#include <algorithm>

#include "formats/crc32.h"
#include "formats/printable_text.h"
#include "formats/product_version.h"
#include "formats/volume_names.h"

namespace kelvane {
namespace {

constexpr std::string_view kProduct = "Tavik Kelvane 2.03";
// Fails the build when the banner's version differs from kProductVersion.
static_assert(kProduct.ends_with(kProductVersion), "one version for the whole product");
constexpr std::string_view kNotice = "Copyright (c) Tavik Software. All rights reserved.";
#if defined(_WIN32)
constexpr std::string_view kModuleLine = "SFX Module 1.01 (Win32 Console).";
#else
constexpr std::string_view kModuleLine = "SFX Module 1.01 (Linux Console).";
#endif
constexpr std::string_view kUsageArguments = " [optional path to place original files]";
constexpr std::string_view kWebPage =
    "https://www.tavik-software.example/kelvane/index.html?referrer=stub";

constexpr std::string_view kCaptionCritical = "Critical error";
constexpr std::string_view kCaptionError = "Error";
constexpr std::string_view kCaptionAction = "Action request";
constexpr std::string_view kDiskMissing = "The specified disk doesn't exist.Combine failed.";
constexpr std::string_view kNoSpace = "No space available on target drive.";
constexpr std::string_view kCannotOpen = "Unable to open original file.";
constexpr std::string_view kCrcFailed = "File fails CRC check.";
constexpr std::string_view kCancelQuestion = "Do you want to cancel the current operation?";
constexpr std::string_view kLaunchQuestion = "Launch combined file(s)?";
constexpr std::string_view kClosingLines[] = {
    "Try \"Tavik Kelvane 2.03\" splitter application. It offer multiple files",
    "handling, error recovery option, self-joining option, UUencode and more...",
    "Do you want to visit Tavik Software web site and obtain your copy of Tavik Kelvane?"};

// Windows accepts both slashes; elsewhere only '/'.
bool IsSeparator(char c) {
#if defined(_WIN32)
  return c == '\\' || c == '/';
#else
  return c == '/';
#endif
}

// A drive root ("C:\" or "/") keeps its separator in WithoutSeparator.
bool IsDriveRoot(std::string_view path) {
#if defined(_WIN32)
  return path.size() == 3 && path[1] == ':' && IsSeparator(path[2]);
#else
  return path == "/";
#endif
}

// On Windows a drive path or a path starting with two separators is absolute; "C:name" is not.
bool IsAbsolute(std::string_view path) {
#if defined(_WIN32)
  return (path.size() >= 3 && path[1] == ':' && IsSeparator(path[2])) ||
         (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]));
#else
  return !path.empty() && path.front() == '/';
#endif
}

// Cuts after the last separator: "/a/b/set.exe" gives "/a/b/".
std::string FolderOf(std::string_view path) {
  std::size_t at = path.size();
  while (at > 0 && !IsSeparator(path[at - 1])) --at;
  return WithSeparator(path.substr(0, at));
}

// "/a/b/set.exe" gives "set.exe"; a path ending in a separator gives "".
std::string NameOf(std::string_view path) {
  std::size_t at = path.size();
  while (at > 0 && !IsSeparator(path[at - 1])) --at;
  return std::string(path.substr(at));
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The next blank-separated token of a command line, its double quotes removed.
std::string NextToken(std::string_view text, std::size_t& at) {
  while (at < text.size() && IsBlank(text[at])) ++at;
  std::string token;
  // Quotes only toggle and are dropped, so blanks between them stay inside the token: a"b c"d
  // gives "ab cd".
  bool quoted = false;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && IsBlank(c)) {
      break;
    } else {
      token += c;
    }
  }
  return token;
}

}  // namespace

// ASCII letters are folded to upper case, so "--Help" matches "--HELP". Only the listed forms
// count.
bool IsUsageSwitch(std::string_view argument) {
  std::string upper(argument);
  for (char& c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The long forms are no folder anybody means: without this they became one.
  return upper == "/?" || upper == "-?" || upper == "-H" || upper == "--HELP" ||
         upper == "--VERSION";
}

std::string FirstArgument(std::string_view commandLine) {
  std::size_t at = 0;
  // The first token is dropped; an empty line gives an empty argument.
  NextToken(commandLine, at);  // the program's name
  return NextToken(commandLine, at);
}

std::string WithSeparator(std::string_view path) {
  std::string result(path);
  // The result always ends in a separator: "out" gives "out/", and "" gives the separator alone.
  if (result.empty() || !IsSeparator(result.back())) result += kStubSeparator;
  return result;
}

std::string WithoutSeparator(std::string_view path) {
  std::string result(path);
  // Strips every trailing separator but keeps a drive root: "out//" gives "out", "/" stays "/",
  // "C:\" stays.
  while (result.size() > 1 && IsSeparator(result.back()) && !IsDriveRoot(result)) {
    result.pop_back();
  }
  return result;
}

void StubRun::Line(std::string_view text) {
  dialog_.Write(PrintableText(text));
  dialog_.Write("\n");
}

// The usage line names the program as it is called: NAME.run, NAME.exe, or whatever it was
// renamed to.
std::string StubRun::Usage() {
  // An empty own path, such as after a failed readlink, shows the placeholder name instead.
  const std::string own = NameOf(system_.OwnPath());
  return "Usage: " + (own.empty() ? std::string("\"AnyName\".exe") : own) +
         std::string(kUsageArguments);
}

void StubRun::ErrorLine(std::string_view text) {
  dialog_.WriteError(PrintableText(text));
  dialog_.WriteError("\n");
}

StubAnswer StubRun::Box(std::string_view text, std::string_view caption, StubIcon icon,
                        bool yesNo) {
  const std::string shown = PrintableLines(text);
  return dialog_.Ask(StubMessage{shown, caption, icon, yesNo});
}

int StubRun::Run(const std::vector<std::string>& arguments) {
  Line(std::string(kProduct) + "  " + std::string(kNotice));
  Line(kModuleLine);
  Line("");
  // Only the first argument is looked at; any further arguments are ignored.
  if (!arguments.empty() && IsUsageSwitch(arguments[0])) {
    Line(Usage());
    return StubExitDone;
  }

  // tempPath_ is the default answer in AskDestination.
  tempPath_ = WithSeparator(system_.TempFolder());
  sourceFileName_ = system_.OwnPath();
  // Taken before ChangeFolder, so a relative volume chosen in Prompt resolves against the folder
  // the stub was started in.
  startFolder_ = WithSeparator(system_.CurrentFolder());
  std::string destination = arguments.empty() ? std::string() : arguments[0];
  if (destination.empty() && !dialog_.Interactive()) {
    // A script names its folder: nothing is rebuilt into a guess.
    dialog_.WriteError("Destination directory is not specified: give it as the first argument.\n");
    dialog_.WriteError(Usage() + "\n");
    return StubExitUsage;
  }
  if (destination.empty()) {
    Line("Destination directory is not specified.");
    if (!AskDestination(destination)) return StubExitFailed;
  }

  // The volumes are looked for beside the stub itself, wherever it was started from.
  sourceFileName_ = system_.LongDisplayName(sourceFileName_);
  sourcePath_ = FolderOf(sourceFileName_);

  // A destination that cannot be made is said so and asked for again: the files never go to
  // another folder unasked.
  for (;;) {
    // The round trip normalises the separators: "out/" and "out//" both become "out".
    const std::string folder = WithoutSeparator(WithSeparator(destination));
    // The creation result is ignored: ChangeFolder decides, so a folder that already exists
    // passes.
    system_.CreateFolder(folder);
    if (system_.ChangeFolder(folder)) break;
    ErrorLine("Unable to create the destination directory " + PrintableText(folder) + ".");
    if (!AskDestination(destination)) return StubExitFailed;
  }
  // Read back after chdir, so a relative destination becomes an absolute path.
  destinationPath_ = WithSeparator(system_.LongDisplayName(system_.CurrentFolder()));

  // Removable refers to the source drive that holds the volumes, not to the destination.
  removableTarget_ = system_.DriveKindOf(sourcePath_) == DriveRemovable;
  if (system_.DriveKindOf(destinationPath_) == DriveMissing) {
    Box(kDiskMissing, kCaptionCritical, StubIcon::Error);
    return StubExitFailed;
  }
  Line("*****************");
  Line("Source directory: " + WithoutSeparator(sourcePath_));
  Line("Destination directory: " + WithoutSeparator(destinationPath_));
  Line("*****************");

  // The set rebuilt is the stub's own: older volumes of the same name are passed over.
  if (std::unique_ptr<File> own = system_.OpenVolume(sourceFileName_)) {
    VolumeWalker walker(*own);
    if (walker.Open() == HeaderOk) {
      setStamp_ = walker.Info().SplitStamp;
      haveSetStamp_ = true;
    }
  }

  // On a removable source, the user confirms the first disk before anything is read; end of input
  // cancels.
  if (removableTarget_) {
    Prompt();
    if (system_.StopRequested() != 0) return Stopped();
    if (cancelled_) return FinishRun(StubExitFailed);
  }
  return CombineVolumes();
}

bool StubRun::AskDestination(std::string& destination) {
  Line("Enter the directory name (no input - use default: \"" + WithoutSeparator(tempPath_) +
       "\").");
  dialog_.WriteError("Target directory name: ");
  // Returns false only at the end of input. An empty line takes the temporary folder.
  if (!dialog_.ReadLine(destination)) {
    dialog_.WriteError("\n");
    return false;  // no answer will ever come
  }
  if (destination.empty()) destination = tempPath_;
  return true;
}

void StubRun::Prompt() {
  Line("");
  // A removable source waits for Enter, and end of input cancels. Otherwise the user may point to
  // a volume. A cancelled choice leads to the cancel question, and end of input there counts as
  // Yes.
  if (removableTarget_) {
    dialog_.Write(PrintableText(std::string("Insert ") + (diskOrdinal_ == 1 ? "first" : "next") +
                                " disk in drive " + system_.DrivePart(sourcePath_) +
                                ". Press 'Enter' when ready."));
    std::string ignored;
    if (!dialog_.ReadLine(ignored)) {
      Line("");
      cancelled_ = true;
    }
    return;
  }
  std::string chosen;
  if (dialog_.ChooseVolume(chosen)) {
    if (chosen.empty()) return;
    // chosen "vols/set.002" with startFolder_ "/home/u/" gives "/home/u/vols/set.002" and
    // sourcePath_ "/home/u/vols/".
    sourceFileName_ = IsAbsolute(chosen) ? chosen : startFolder_ + chosen;
    sourcePath_ = FolderOf(sourceFileName_);
    Line("Source directory: " + WithoutSeparator(sourcePath_));
    return;
  }
  const StubAnswer answer = Box(kCancelQuestion, kCaptionAction, StubIcon::Question, true);
  // Without further input the question would come back for ever.
  if (answer == StubAnswer::Yes || answer == StubAnswer::EndOfInput) cancelled_ = true;
}

int StubRun::CombineVolumes() {
  // One copy block plus slack; FinishRun releases it again.
  buffer_.resize(static_cast<std::size_t>(kStubBlockSize) + 1024);
  std::vector<std::string> matches;
  std::size_t next = 0;
  std::size_t baseLength = 0;
  bool restartSearch = true;
  for (;;) {
    if (restartSearch) {
      // The base follows sourceFileName_, so after a chosen volume the search lists names like
      // that volume.
      const std::string base = NameOf(ReplaceExtension(NameOf(sourceFileName_), ""));
      baseLength = base.size();
      matches = system_.FindVolumes(sourcePath_, base);
      next = 0;
      restartSearch = false;
    }
    if (next >= matches.size()) {
      // Every number up to the last is in and this place holds no further volume of the set.
      if (ledger_.Complete()) return CompleteSet();
      // Parity files beside the set can rebuild what is missing, which is kelva-cli's work.
      for (const std::string& name : matches) {
        // Compares the text right after the base with the parity extension. The hint is printed
        // once per run.
        if (!parityTold_ && name.compare(baseLength, kParityExtension.size(),
                                         kParityExtension.data()) == 0) {
          parityTold_ = true;
          Line("Parity files lie beside the set: 'kelva-cli repair VOLUME' rebuilds what is missing.");
        }
      }
      // After any prompt the folder is listed anew, since the user may have changed the disk or
      // the folder.
      restartSearch = true;
      for (;;) {
        Prompt();
        if (system_.StopRequested() != 0) return Stopped();
        if (cancelled_) {
          SettleOutputs();
          return FinishRun(StubExitFailed);
        }
        const DriveKind kind = system_.DriveKindOf(sourcePath_);
        if (kind == DriveMissing) {
          Box(kDiskMissing, kCaptionCritical, StubIcon::Error);
          return FinishRun(StubExitFailed);
        }
        removableTarget_ = kind == DriveRemovable;
        // A free space of -1 is taken as no disk in the drive. The next Prompt then offers the
        // volume chooser.
        if (system_.DiskFreeSpace(sourcePath_) != -1) break;
        removableTarget_ = false;  // no disk in the drive: let the user point elsewhere
      }
      continue;
    }

    std::unique_ptr<File> volume;
    std::unique_ptr<VolumeWalker> walker;
    // next moves on before the check, so a refused file is not tried again in this listing.
    if (!TakeVolume(sourcePath_ + matches[next++], volume, walker)) continue;
    const TVolumeInfo info = walker->Info();
    Line("");
    Line("Current volume: " + std::to_string(info.VolumeNumber));
    // Checked only before the first volume is read, and against the size of the whole set.
    if (ledger_.VolumeCount() == 0) {
      const std::int64_t room = system_.DiskFreeSpace(destinationPath_);
      if (room < info.SetSize) {
        Box(kNoSpace, kCaptionCritical, StubIcon::Error);
        SettleOutputs();
        return FinishRun(StubExitFailed);
      }
    }
    // The stub applies no recovery data, neither as a set nor among the volumes of files.
    if (ledger_.AddVolume(info) != VolumeVerdict::Read || ledger_.RecoverySet()) continue;
    while (walker->Next()) {
      const Piece copied = CopyPiece(*volume, walker->Piece());
      if (copied == Piece::Stop) return Stopped();
      if (copied == Piece::Fatal) {
        SettleOutputs();
        return FinishRun(StubExitFailed);
      }
    }
    // The walker ended at neither the data end nor inside a piece, so unreadable bytes remain in
    // the volume.
    if (!walker->EndedAtDataEnd() && !walker->EndedInsidePiece()) {
      Line("The volume " + PrintableText(sourceFileName_) +
           " is damaged: it holds data that cannot be read.");
      damaged_ = true;
    }
    // From now on a removable prompt asks for the "next" disk.
    diskOrdinal_ = 2;
  }
}

bool StubRun::TakeVolume(const std::string& path, std::unique_ptr<File>& file,
                         std::unique_ptr<VolumeWalker>& walker) {
  // On false, file and walker may still be set; the caller drops them.
  file = system_.OpenVolume(path);
  if (!file) return false;
  walker = std::make_unique<VolumeWalker>(*file);
  if (walker->Open() != HeaderOk) return false;
  const TVolumeInfo& info = walker->Info();
  if (!haveSetStamp_) {
    setStamp_ = info.SplitStamp;
    haveSetStamp_ = true;
  }
  // Volumes of another set and numbers already taken are refused.
  if (!(info.SplitStamp == setStamp_) || ledger_.HasNumber(info.VolumeNumber)) return false;
  sourceFileName_ = path;
  if (std::find(volumePaths_.begin(), volumePaths_.end(), path) == volumePaths_.end()) {
    volumePaths_.push_back(path);
  }
  return true;
}

// Never a volume of the set, read already or still to come; a file that only shares the
// volumes' name (a file rebuilt beside them before) is no input.
bool StubRun::IsInput(const std::string& path) {
  for (const std::string& volume : volumePaths_) {
    if (system_.SameFile(volume, path)) return true;
  }
  // A file not met as a volume still counts when its header carries this set's stamp, such as a
  // volume later in the listing.
  std::unique_ptr<File> file = system_.OpenVolume(path);
  TVolumeInfo info;
  return file && ReadVolumeHeader(*file, info) && info.SplitStamp == setStamp_;
}

StubRun::Output* StubRun::OutputFor(const std::string& name) {
  // One Output per record name. Later pieces of the same file reuse it, since Find returns the
  // position in outputs_.
  if (const std::uint32_t known = outputNames_.Find(name); known != NameIndex::kNone) {
    return &outputs_[known];
  }
  const std::string path = destinationPath_ + system_.RecordName(name);
  // Creates the parent of a name with subfolders; the result is ignored.
  system_.CreateFolder(WithoutSeparator(FolderOf(path)));
  // Refuses to write over any volume of this set.
  if (IsInput(path)) {
    Box(kCannotOpen, kCaptionError, StubIcon::Error);
    return nullptr;
  }
  Output output;
  const NameState state = system_.Inspect(path);
  if (state.kind == NameState::Kind::kOther) {
    Line(PrintableText(path) + " is not a regular file; nothing is written there.");
    return nullptr;
  }
  if (state.kind != NameState::Kind::kFree) {
    // Only the user may agree: without a console that can answer, the file is kept.
    if (!dialog_.HasOwnerWindow() ||
        Box("The file " + PrintableText(path) + " already exists. Replace it?", kCaptionAction,
            StubIcon::Question, true) != StubAnswer::Yes) {
      Line("The file " + PrintableText(path) + " already exists and was not replaced.");
      return nullptr;
    }
    // Publish will replace only the file seen now. A file changed in between is reported in
    // Publish.
    output.rule.replacing = state.key;
  }
  output.file = system_.BeginOutput(path);
  if (!output.file) {
    Box(kCannotOpen, kCaptionError, StubIcon::Error);
    return nullptr;
  }
  // The name is indexed only once the output exists, so index positions and outputs_ stay in step.
  outputNames_.Add(name);
  outputs_.push_back(std::move(output));
  return &outputs_.back();
}

StubRun::Piece StubRun::CopyPiece(File& volume, const VolumePiece& piece) {
  const TFileHeader& header = piece.header;
  const LedgerPiece entry{header.FileName, header.FileSize, header.PieceOffset, header.PieceSize};
  const PieceVerdict verdict = ledger_.AcceptPiece(entry);
  // A bad name or a piece outside the set marks the run damaged and skips the piece without ending
  // the run.
  if (verdict != PieceVerdict::Write) {
    const std::string name = PrintableText(header.FileName);
    Line("The volume " + PrintableText(sourceFileName_) +
         (verdict == PieceVerdict::BadName
              ? " names the file \"" + name + "\", which is not a plain file name"
              : " is damaged: a piece of " + name + " lies outside the set") +
         "; nothing was written for it.");
    damaged_ = true;
    return Piece::Next;
  }
  volumeFileName_ = destinationPath_ + system_.RecordName(header.FileName);
  Line("Processing file: " + volumeFileName_);
  Line("Working...");

  Output* output = OutputFor(header.FileName);
  if (output == nullptr) return Piece::Fatal;
  PendingFile& file = *output->file;
  const auto writeFailed = [&] {
    Box("Unable to write " + volumeFileName_ + ".", kCaptionCritical, StubIcon::Error);
    return Piece::Fatal;
  };
  // From here on, Park runs on every return, so the file is parked between pieces.
  if (!file.Resume()) return writeFailed();
  struct Park {
    PendingFile& file;
    ~Park() { file.Park(); }
  } park{file};
  const std::int64_t offset = header.PieceOffset;
  const std::int64_t size = header.PieceSize;

  if (!file.Seek(offset)) return writeFailed();
  // Every piece's CRC starts afresh; an empty piece's is that of nothing, 0.
  std::uint32_t crc = 0xFFFFFFFFu;
  bool intact = true;
  std::int64_t done = 0;
  std::int64_t sourcePosition = piece.dataOffset;
  while (done < size) {
    if (system_.StopRequested() != 0) return Piece::Stop;
    const std::int64_t count = std::min(kStubBlockSize, size - done);
    // Past what the volume holds no read will ever bring the bytes (and a self-joining volume's
    // trailer is no piece data).
    const std::int64_t held = std::min(count, piece.dataAvailable - done);
    const std::int64_t got = held > 0 ? volume.Read(buffer_.data(), held) : 0;
    // After a failed read the block is skipped on both sides, so later bytes keep their offsets;
    // the skipped range is left unwritten.
    if (got <= 0) {
      Line("Read error at source offset: " + std::to_string(sourcePosition) +
           ", original offset: " + std::to_string(offset + done));
      readErrors_ = true;
      intact = false;
      if (got == 0) break;  // the volume holds no more of the piece
      done += count;
      sourcePosition += count;
      if (!volume.Seek(sourcePosition)) break;
      if (!file.Seek(offset + done)) return writeFailed();
      continue;
    }
    if (!WriteFully(file, buffer_.data(), got)) return writeFailed();
    UpdateCRC32(buffer_.data(), static_cast<std::size_t>(got), crc, false, false);
    done += got;
    sourcePosition += got;
  }
  crc = ~crc;
  // A CRC mismatch is told at once but the piece stays written, recorded as not intact.
  if (crc != header.PieceCRC) {
    Box(kCrcFailed, kCaptionError, StubIcon::Information);
    damaged_ = true;
    intact = false;
  }
  ledger_.PieceArrived(entry, intact);
  return Piece::Next;
}

bool StubRun::Publish(const std::string& name, Output& output, std::int64_t length) {
  const std::string path = destinationPath_ + system_.RecordName(name);
  PendingFile& file = *output.file;
  // An older, longer file of the same name keeps no stale bytes.
  if (file.Resume() && file.Truncate(length)) {
    const OutputResult result = file.Publish(output.rule);
    file.Park();
    if (result == OutputResult::kOk) return true;
    // Any result other than kFailed means the file at the destination changed after it was agreed
    // on.
    if (result != OutputResult::kFailed) {
      Line("The file " + PrintableText(path) +
           " changed while it was rebuilt; it was not replaced.");
      return false;
    }
  }
  Box("Unable to write " + PrintableText(path) + ".", kCaptionCritical, StubIcon::Error);
  return false;
}

void StubRun::SettleOutputs() {
  for (const SetLedger::FileState& file : ledger_.Files()) {
    const std::uint32_t output = outputNames_.Find(file.name);
    if (output == NameIndex::kNone || outputs_[output].file->Published()) continue;
    // Only files whose header sizes agree and whose pieces leave no gaps are put in place; Publish
    // failures are only shown.
    if (file.smallestSize == file.largestSize && SetLedger::Gaps(file).empty()) {
      Publish(file.name, outputs_[output], file.Length());
    }
  }
  // What was not put in place goes with its writer.
  outputs_.clear();
  outputNames_ = NameIndex();
}

int StubRun::Stopped() {
  SettleOutputs();
  dialog_.WriteError("Stopped: files not rebuilt completely were removed.\n");
  // FinishRun's code is ignored. The exit is StubExitSignal plus the signal number, so SIGINT (2)
  // gives StubExitSignal + 2.
  FinishRun(0);
  return StubExitSignal + system_.StopRequested();
}

int StubRun::CompleteSet() {
  if (ledger_.RecoverySet()) {
    ErrorLine("These volumes hold recovery data, which only Kelvane applies.");
    return FinishRun(StubExitFailed);
  }
  std::vector<std::string> paths;
  for (const SetLedger::FileState& file : ledger_.Files()) {
    paths.push_back(destinationPath_ + system_.RecordName(file.name));
    // Usually finds the existing output. If no piece opened one for this file, OutputFor opens it
    // here.
    Output* output = OutputFor(file.name);
    // The first file that cannot be put in place ends the run; SettleOutputs still puts in place
    // the others that are whole.
    if (output == nullptr || !Publish(file.name, *output, file.Length())) {
      SettleOutputs();
      return FinishRun(StubExitFailed);
    }
  }
  // What the headers promise and the pieces did not deliver.
  for (const SetProblem& problem : ledger_.Problems()) {
    ErrorLine("Damaged set: " + DescribeProblem(problem) + ".");
  }
  // A damaged set is still put in place, but it ends with StubExitDamaged and offers no launch.
  const bool intact = !readErrors_ && !damaged_ && ledger_.Intact();
  if (!intact) Box(kCrcFailed, kCaptionError, StubIcon::Information);
  // Opening the files and the closing advert are for a person at a terminal, never a script.
  const bool person = dialog_.Interactive();
  if (intact && person &&
      Box(kLaunchQuestion, kCaptionAction, StubIcon::Question, true) == StubAnswer::Yes) {
    for (const std::string& path : paths) {
      // Only files the shell knows a program for are opened.
      if (!dialog_.HasProgramFor(path)) continue;
      Line("Running: " + PrintableText(path));
      dialog_.OpenWithShell(path);
    }
  }
  FinishRun(0);
  if (person) Closing();
  return intact ? StubExitDone : StubExitDamaged;
}

// The lines are always printed; the question comes only with an owner window.
void StubRun::Closing() {
  std::string text;
  for (const std::string_view line : kClosingLines) {
    Line(line);
    text += (text.empty() ? "" : "\n") + std::string(line);
  }
  if (!dialog_.HasOwnerWindow()) return;
  // A console dialogue asks below the text just written; a message box shows it again.
  const StubMessage box{text, "Message", StubIcon::Information, true, true};
  if (dialog_.Ask(box) == StubAnswer::Yes) dialog_.OpenWithShell(std::string(kWebPage));
}

// Returns its argument unchanged, after printing "Done".
int StubRun::FinishRun(int exitCode) {
  buffer_.clear();
  buffer_.shrink_to_fit();
  Line("Done");
  return exitCode;
}

}  // namespace kelvane
