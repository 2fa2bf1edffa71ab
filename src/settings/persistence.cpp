/*
 * Loads and saves a program's options through a key-value settings file. OptionReader turns each
 * stored text into a string, a 32-bit integer, a flag or a one-byte list position, with a fallback
 * when the key is missing or unreadable. LoadAllOptions fills the option record and the window
 * coordinates, then converts them with TryConvertOptions. SaveAllOptions writes the keys back with
 * sizes in locale-neutral form, adds the version, and saves the file.
 */
#include "settings/persistence.h"

#include <QCoreApplication>
#include <filesystem>
#include <optional>
#include <system_error>

#include "parity/parity_writer.h"
#include "settings/convert.h"
#include "settings/options.h"
#include "settings/settings_file.h"
#include "settings/size_text.h"
#include "shell/shipped_files.h"

namespace kelvane {
namespace {

// The same set of blanks as the C locale's isspace.
bool IsBlank(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A 32-bit integer in decimal, or hexadecimal after "0x"; nothing else.
std::optional<std::int32_t> ParseInteger(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);

  // Hex needs at least one digit after "0x" and takes no sign.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    std::uint64_t value = 0;
    for (char c : text.substr(2)) {
      const int digit = HexDigit(c);
      if (digit < 0) return std::nullopt;
      value = value * 16 + static_cast<std::uint64_t>(digit);
      // Checking after every digit keeps the value at most 32 bits, so the next multiply cannot
      // overflow. Values up to 0xFFFFFFFF are accepted and reinterpreted as signed: "0xFFFFFFFF"
      // gives -1.
      if (value > 0xFFFFFFFFu) return std::nullopt;
    }
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
  }

  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  std::int64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Allowing one above INT32_MAX lets "-2147483648" through; "2147483648" then fails after the
    // sign is applied.
    if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
  }
  if (negative) value = -value;
  if (value > INT32_MAX) return std::nullopt;
  return static_cast<std::int32_t>(value);
}

class OptionReader {
 public:
  explicit OptionReader(const SettingsFile& storage) : storage_(storage) {}

  std::optional<std::string> Raw(const char* name) const { return storage_.Value(name); }

  std::string String(const char* name, std::string_view fallback) const {
    return Raw(name).value_or(std::string(fallback));
  }

  std::int32_t Integer(const char* name, std::int32_t fallback) const {
    const std::optional<std::string> raw = Raw(name);
    if (!raw) return fallback;
    return ParseInteger(*raw).value_or(fallback);
  }

  LongBool Flag(const char* name, bool fallback) const {
    // Any non-zero integer reads true and is stored as -1, e.g. "2" gives kTrue; unreadable text
    // gives the fallback.
    return ToLongBool(Integer(name, fallback ? 1 : 0) != 0);
  }

  // List positions keep the low 8 bits, as the option record stores them in one byte.
  std::uint8_t Position(const char* name, std::uint8_t fallback) const {
    // E.g. a stored 263 gives 7, and -1 gives 255.
    return static_cast<std::uint8_t>(Integer(name, fallback) & 0xFF);
  }

 private:
  const SettingsFile& storage_;
};

class OptionWriter {
 public:
  explicit OptionWriter(SettingsFile& storage) : storage_(storage) {}

  void String(const char* name, std::string_view value) { storage_.SetValue(name, value); }
  void Integer(const char* name, std::int64_t value) { String(name, std::to_string(value)); }
  // Written as "1" or "0", not -1; both read back correctly because any non-zero value is true.
  void Flag(const char* name, LongBool value) { String(name, IsSet(value) ? "1" : "0"); }

 private:
  SettingsFile& storage_;
};

std::string StubDefault(std::string_view program_folder) {
  return ShippedFilePath(program_folder, ShippedKind::Stub, kStubFileName);
}

}  // namespace

// Always ends in '/' when not empty.
std::string ProgramFolder() {
  // With an application object, Qt supplies the folder. Without one, it comes from the
  // /proc/self/exe link, and a failure gives an empty string.
  if (QCoreApplication::instance() != nullptr) {
    std::string folder = QCoreApplication::applicationDirPath().toStdString();
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
  }
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error || exe.empty()) return {};
  std::string folder = exe.parent_path().string();
  if (!folder.empty() && folder.back() != '/') folder.push_back('/');
  return folder;
}

int LoadAllOptions(const SettingsFile& storage, const WindowPosition& current,
                   std::string_view program_folder, OptionsState& state) {
  const OptionReader read(storage);
  // Missing coordinates fall back to the window's current position.
  state.working.XCoordinate = read.Integer("XCoordinate", current.x);
  state.working.YCoordinate = read.Integer("YCoordinate", current.y);

  TOptRecord& options = state.current;
  options.SaveWindowPos = read.Flag("SaveWindowPos", false);
  options.AutoSaveOptions = read.Flag("AutoSaveOptions", true);
  options.UseSounds = read.Flag("UseSounds", false);
  options.PromptSound = read.String("PromptSound", "");
  options.FinishSound = read.String("FinishSound", "");
  options.EnableGap = read.Flag("EnableGap", true);
  // Sizes are stored locale-neutral: they come back in the user's separators.
  const NumberFormat& format = state.format;
  options.GapSize = TypedSizeText(read.String("GapSize", kDefaultGapSize), format);
  options.FlushDiskBuffers = read.Flag("FlushDiskBuffers", false);
  options.VerifyDiskWrites = read.Flag("VerifyDiskWrites", false);
  options.AskFormatDisk = read.Flag("AskFormatDisk", false);
  options.IOBlockSizeSel = read.Position("IOBlockSizeSel", kDefaultIOBlockSizeSel);
  options.CustomIOBlockSize = TypedSizeText(read.String("CustomIOBlockSize", ""), format);
  options.OperationSpeedSel = read.Position("OperationSpeedSel", kDefaultOperationSpeedSel);
  options.MaxVolCheckSel = read.Position("MaxVolCheckSel", kDefaultMaxVolCheckSel);
  options.CustomMaxVolume = TypedSizeText(read.String("CustomMaxVolume", ""), format);
  options.DoUUE = read.Flag("DoUUE", false);
  options.DefaultSplitDir = read.String("DefaultSplitDir", "");
  options.DefaultCombineDir = read.String("DefaultCombineDir", "");
  options.MoveFiles = read.Flag("MoveFiles", false);
  options.MoveToBin = read.Flag("MoveToBin", false);
  options.LaunchAfterRecombine = read.Flag("LaunchAfterRecombine", false);

  // A missing or unreadable UUEWhen, or 1, means first; any other integer means after. While
  // uuencoding is off, both stay false.
  options.UUEFirst = kFalse;
  options.UUEAfter = kFalse;
  if (IsSet(options.DoUUE)) {
    if (read.Integer("UUEWhen", 1) == 1) {
      options.UUEFirst = kTrue;
    } else {
      options.UUEAfter = kTrue;
    }
  }

  // Without a stored stub, the shipped stub in the program folder is used.
  options.StubName = read.String("StubName", StubDefault(program_folder));
  options.ReggedExt = read.Integer("ReggedExt", kDefaultReggedExt);
  // A parity default that is no count is none.
  options.Parity = read.String("Parity", "");
  if (!ParityCountFor(options.Parity, 1)) options.Parity.clear();

  // On failure `current` already holds the loaded options while `working` keeps its previous
  // values.
  return TryConvertOptions(state.current, state.working, state.format);
}

bool SaveAllOptions(SettingsFile& storage, const OptionsState& state, const WindowPosition& current,
                    bool askedByUser) {
  const TOptRecord& options = state.current;
  OptionWriter write(storage);
  // The coordinates come from the position passed in, not from the working settings.
  write.Integer("XCoordinate", current.x);
  write.Integer("YCoordinate", current.y);
  write.Flag("SaveWindowPos", options.SaveWindowPos);
  write.Flag("AutoSaveOptions", options.AutoSaveOptions);
  write.Flag("UseSounds", options.UseSounds);
  write.String("PromptSound", options.PromptSound);
  write.String("FinishSound", options.FinishSound);
  write.Flag("EnableGap", options.EnableGap);
  const NumberFormat& format = state.format;
  write.String("GapSize", StoredSizeText(options.GapSize, format));
  write.Flag("FlushDiskBuffers", options.FlushDiskBuffers);
  write.Flag("VerifyDiskWrites", options.VerifyDiskWrites);
  write.Flag("AskFormatDisk", options.AskFormatDisk);
  write.Integer("IOBlockSizeSel", options.IOBlockSizeSel);
  write.String("CustomIOBlockSize", StoredSizeText(options.CustomIOBlockSize, format));
  write.Integer("OperationSpeedSel", options.OperationSpeedSel);
  write.Integer("MaxVolCheckSel", options.MaxVolCheckSel);
  write.String("CustomMaxVolume", StoredSizeText(options.CustomMaxVolume, format));
  write.Flag("DoUUE", options.DoUUE);
  // While uuencoding is off, UUEWhen is neither written nor removed.
  if (IsSet(options.DoUUE)) write.String("UUEWhen", IsSet(options.UUEFirst) ? "1" : "2");
  write.String("DefaultSplitDir", options.DefaultSplitDir);
  write.String("DefaultCombineDir", options.DefaultCombineDir);
  write.String("Version", kSettingsVersion);
  write.Flag("MoveFiles", options.MoveFiles);
  write.Flag("MoveToBin", options.MoveToBin);
  write.Flag("LaunchAfterRecombine", options.LaunchAfterRecombine);
  write.Integer("ReggedExt", options.ReggedExt);
  // Kept only while set: without parity the file holds the keys it always held.
  if (options.Parity.empty()) {
    storage.RemoveValue("Parity");
  } else {
    write.String("Parity", options.Parity);
  }
  // Returns the file's own save result; the flag only selects the saving mode.
  return storage.Save(askedByUser ? SettingsFile::Saving::kAskedByUser
                                  : SettingsFile::Saving::kAutomatic);
}

}  // namespace kelvane
