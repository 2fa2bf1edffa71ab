#pragma once
// The option record the dialogs edit, the working settings the engines run on, the fixed size
// and speed lists, and the state that holds a program's options.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "settings/size_text.h"
#include "settings/volume_sizes.h"

namespace kelvane {

// Flags are stored as 32-bit Boolean words: true is written as -1, any non-zero value reads true.
using LongBool = std::int32_t;
constexpr LongBool kTrue = -1;
constexpr LongBool kFalse = 0;
constexpr LongBool ToLongBool(bool value) { return value ? kTrue : kFalse; }
constexpr bool IsSet(LongBool value) { return value != 0; }

// The options as the user chose them: list positions and the size texts as typed. Every field
// starts zero/empty; the defaults are applied by ApplyDefaultOptions / LoadDefaultOptions.
struct TOptRecord {
  LongBool SaveWindowPos = kFalse;
  LongBool AutoSaveOptions = kFalse;
  LongBool UseSounds = kFalse;
  std::string PromptSound;
  std::string FinishSound;
  LongBool MoveFiles = kFalse;
  LongBool MoveToBin = kFalse;
  LongBool LaunchAfterRecombine = kFalse;
  std::string DefaultSplitDir;
  std::string DefaultCombineDir;
  LongBool UUEFirst = kFalse;
  LongBool UUEAfter = kFalse;
  LongBool DoUUE = kFalse;
  LongBool EnableGap = kFalse;
  std::string GapSize;
  std::uint8_t IOBlockSizeSel = 0;  // 0..6 a listed size, 7 CustomIOBlockSize
  std::string CustomIOBlockSize;
  LongBool FlushDiskBuffers = kFalse;
  LongBool VerifyDiskWrites = kFalse;
  std::uint8_t OperationSpeedSel = 0;  // 0..6, see kOperationSpeedTexts
  std::uint8_t MaxVolCheckSel = 0;     // kMaxVolumeChoices; 7 CustomMaxVolume
  std::string CustomMaxVolume;
  LongBool AskFormatDisk = kFalse;
  std::string StubName;        // kept by the defaults
  std::int32_t ReggedExt = 0;  // kept by the defaults; 1 when never stored
  // The split confirmation's parity files by default: "N" or "P%" of the volumes; empty: none.
  std::string Parity;

  bool operator==(const TOptRecord&) const = default;
};

// What a split or combine runs on: the options converted from TOptRecord, and what the window
// hands to a run (the operation, the set's name, the destination, self-joining). A run's progress
// through its items and volumes is the worker's own: the worker never writes these settings.
enum OperationType : std::uint16_t {
  kOperationNone = 0,
  kOperationSolidSplit = 1,
  kOperationSeparateSplit = 2,
  kOperationBinarySplit = 3,
  kOperationRecoveryVolumes = 4,
  kOperationCombine = 5,
};

struct TSettingsRecord {
  std::int32_t XCoordinate = 0;
  std::int32_t YCoordinate = 0;
  LongBool SaveWindowPos = kFalse;
  LongBool AutoSaveOptions = kFalse;
  LongBool UseSounds = kFalse;
  std::string PromptSound;
  std::string FinishSound;
  LongBool EnableGap = kFalse;
  std::int32_t GapSize = 0;
  std::int32_t IOBlockSize = 0;
  LongBool FlushDiskBuffers = kFalse;
  LongBool VerifyDiskWrites = kFalse;
  std::uint8_t ThreadPriority = 0;  // 0..6, see kOperationSpeedTexts
  std::int64_t MaxVolumeSize = 0;
  LongBool AskFormatDisk = kFalse;
  LongBool DoUUE = kFalse;
  LongBool UUEFirst = kFalse;
  LongBool UUEAfter = kFalse;
  LongBool MoveFiles = kFalse;
  LongBool MoveToBin = kFalse;
  LongBool LaunchAfterRecombine = kFalse;
  LongBool SelfJoining = kFalse;
  // The stub of this run's self-joining set, as the split confirmation chose it; empty: the
  // options' StubName.
  std::string StubName;
  // This run's parity files for each set: "N" or "P%" of its volumes; empty: none.
  std::string Parity;
  std::string DefaultSplitDir;
  std::string DefaultCombineDir;
  std::uint16_t OperationType = kOperationNone;
  std::string SetName;
  // Ends in a separator. The window's Location dialog may change it while a split is held.
  std::string DestinationPath;

  bool operator==(const TSettingsRecord&) const = default;
};

// One entry of the block size list. The last entry ("Custom size") has no bytes of its own: its
// size is parsed from the custom text.
struct SizeChoice {
  std::string_view text;
  std::int64_t bytes;
};

inline constexpr int kCustomSizeChoice = 7;
inline constexpr int kSizeChoiceCount = 8;
static_assert(kCustomSizeChoice == kCustomVolumeSizeChoice);
inline constexpr int kOperationSpeedCount = 7;

// Position 6 really is 65534 bytes, whatever its text says: existing option files rely on it.
inline constexpr std::array<SizeChoice, kSizeChoiceCount> kIOBlockSizeChoices = {{
    {"1 KB (1024 bytes)", 1024},
    {"2 KB (2048 bytes)", 2048},
    {"4 KB (4096 bytes)", 4096},
    {"8 KB (8192 bytes)", 8192},
    {"16 KB (16384 bytes)", 16384},
    {"32 KB (32768 bytes)", 32768},
    {"64 KB (65534 bytes)", 65534},
    {"Custom size", 0},
}};

inline constexpr std::array<std::string_view, kOperationSpeedCount> kOperationSpeedTexts = {
    "Idle", "Lowest", "Low", "Normal", "High", "Highest", "Time Critical",
};

// Defaults of the list positions and the gap.
inline constexpr std::uint8_t kDefaultIOBlockSizeSel = 4;
inline constexpr std::uint8_t kDefaultOperationSpeedSel = 3;
inline constexpr std::uint8_t kDefaultMaxVolCheckSel = 3;
inline constexpr std::string_view kDefaultGapSize = "16384";
inline constexpr std::int32_t kDefaultReggedExt = 1;

// The options a program works with. Each front end owns one (kelva's entry, each kelva-cli
// command) and hands it by reference to what reads or edits the options; a run gets its own copy
// of the settings.
struct OptionsState {
  TOptRecord current;       // as the user set them; zero until loaded
  TSettingsRecord working;  // `current` converted, and the main window's position
  NumberFormat format;      // how the user writes numbers: sizes are read and stored in it
};

// Sets every field of `options` except StubName and ReggedExt to its default.
void ApplyDefaultOptions(TOptRecord& options);

// Resets `state.current` to the defaults (StubName and ReggedExt kept) and converts them into
// `state.working`. The defaults always convert.
void LoadDefaultOptions(OptionsState& state);

}  // namespace kelvane
