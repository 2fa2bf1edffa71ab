#pragma once
// One run of the self-joining stub: the start-up dialogue, then the combine engine that rebuilds
// the files of the stub's own set from its volumes, then the closing text.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "formats/name_index.h"
#include "formats/set_ledger.h"
#include "formats/time_stamp.h"
#include "formats/volume_walker.h"
#include "stub/stub_host.h"

namespace kelvane {

// Exit codes: a run that lost or damaged data never ends with 0.
enum StubExit : int {
  StubExitDone = 0,      // every file rebuilt, or the usage text
  StubExitFailed = 1,    // cancelled or stopped by an error: the set is not rebuilt
  StubExitUsage = 2,     // run without a terminal and without a destination
  StubExitDamaged = 3,   // the set was read to its end, but some data are damaged or missing
  StubExitSignal = 128,  // plus the number of the signal that stopped it
};

inline constexpr std::int64_t kStubBlockSize = 16384;

class StubRun {
 public:
  StubRun(StubSystem& system, StubDialog& dialog) : system_(system), dialog_(dialog) {}

  // `arguments` are the command-line arguments after the program's name.
  int Run(const std::vector<std::string>& arguments);

 private:
  enum class Piece { Next, Fatal, Stop };
  // A rebuilt file on its way to its name, and what it may replace there.
  struct Output {
    std::unique_ptr<PendingFile> file;
    PublishRule rule;
  };

  // One line of console text; control characters in it (names quoted in it) are shown escaped.
  void Line(std::string_view text);
  // A line about what went wrong, where a script keeps it apart from the report.
  void ErrorLine(std::string_view text);
  std::string Usage();
  StubAnswer Box(std::string_view text, std::string_view caption, StubIcon icon,
                 bool yesNo = false);
  // Asks for the destination folder; false at the end of input.
  bool AskDestination(std::string& destination);
  void Prompt();
  int CombineVolumes();
  bool TakeVolume(const std::string& path, std::unique_ptr<File>& file,
                  std::unique_ptr<VolumeWalker>& walker);
  Piece CopyPiece(File& volume, const VolumePiece& piece);
  bool IsInput(const std::string& path);
  // The file of that name from the piece headers, begun when first met: never one of the set's
  // volumes, and never over a file of the user's without the user's Yes at the console.
  Output* OutputFor(const std::string& name);
  // Puts the file in place, `length` bytes long; false after saying why not.
  bool Publish(const std::string& name, Output& output, std::int64_t length);
  // The run ends before the set is complete: files all of whose bytes arrived are put in place,
  // the others removed.
  void SettleOutputs();
  int Stopped();
  int CompleteSet();
  // The closing text and its question, once the set is complete.
  void Closing();
  int FinishRun(int exitCode);

  StubSystem& system_;
  StubDialog& dialog_;

  std::string tempPath_;
  std::string startFolder_;
  std::string sourcePath_;
  std::string sourceFileName_;
  std::string destinationPath_;
  std::string volumeFileName_;
  bool removableTarget_ = false;
  int diskOrdinal_ = 1;
  bool haveSetStamp_ = false;
  TTimeStamp setStamp_;
  SetLedger ledger_;
  std::vector<std::string> volumePaths_;  // volumes read, never written to
  // By the name in the piece headers: outputNames_ holds each one's position in outputs_.
  NameIndex outputNames_;
  std::vector<Output> outputs_;
  bool readErrors_ = false;
  bool damaged_ = false;
  bool parityTold_ = false;
  bool cancelled_ = false;
  std::vector<std::uint8_t> buffer_;
};

// Helpers with rules worth testing on their own.
inline bool IsPlainPieceName(std::string_view name) { return IsPlainFileName(name); }
// The path with one trailing separator, or without one unless it is a drive root.
std::string WithSeparator(std::string_view path);
std::string WithoutSeparator(std::string_view path);
// The usage switches: /?, -?, -h, --help and --version, in any case.
bool IsUsageSwitch(std::string_view argument);
// The stub's one argument, taken from its raw command line (the program's name first) as Windows
// hands it over: blanks separate, double quotes group and are removed, and a backslash is just a
// backslash, so "C:\My Files\" gives C:\My Files\ (the C runtime's rules give C:\My Files").
std::string FirstArgument(std::string_view commandLine);

}  // namespace kelvane
