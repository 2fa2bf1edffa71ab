/*
 * Implements the options command, which shows, sets or resets the stored options and rejects
 * values that would make them unusable. Entries() is a static table that pairs each option name
 * with a function that shows its value and one that sets it on a TOptRecord. SetOption looks up
 * one entry by name and OptionsText renders every entry as a row. RunOptions loads the stored
 * state and changes a copy. It runs TryConvertOptions on that copy, and only when the conversion
 * succeeds does it save and print the affected rows. ConversionProblem turns a failed conversion
 * code into a message, and StoredRunChoices lists stored options that a run will act on.
 */
#include "cli/run_options.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <functional>
#include <memory>
#include <type_traits>

#include "cli/cli.h"
#include "cli/run_worker.h"
#include "cli/terminal_window.h"
#include "formats/printable_text.h"
#include "jobs/destination.h"
#include "settings/convert.h"
#include "settings/persistence.h"
#include "settings/size_text.h"
#include "shell/message_texts.h"

namespace kelvane::cli {
namespace {

// The size at a list's position: a listed size, the custom text read, or none for a position the
// list does not have.
template <typename List>
std::optional<std::int64_t> SizeOf(std::uint8_t choice, const std::string& custom, const List& list,
                                   const NumberFormat& format) {
  // The custom position is tested before the bounds check, so the typed text is parsed in the
  // given number format, and text that does not parse yields no size.
  if (choice == kCustomSizeChoice) {
    std::int64_t bytes = 0;
    if (!ParseSizeText(custom, bytes, format)) return std::nullopt;
    return bytes;
  }
  // A stored position beyond the list's end yields no size instead of reading past the list.
  if (choice < list.size()) return list[choice].bytes;
  return std::nullopt;
}

// With no size, the raw text is shown in quotes so the user sees what failed to read.
std::string SizeShown(const std::optional<std::int64_t>& bytes, const std::string& text) {
  return bytes ? SizeDisplayText(*bytes) : "'" + text + "' (no size)";
}

// A size as typed and as read, when it was typed: "'1e6' (read as 1 byte)".
std::string TypedSize(std::uint8_t choice, const std::string& text,
                      const std::optional<std::int64_t>& bytes) {
  // Only a custom entry shows both the text and its reading; a listed position is shown as its
  // size alone.
  if (choice != kCustomSizeChoice) return SizeShown(bytes, text);
  return "'" + text + "' (read as " + SizeShown(bytes, text) + ")";
}

std::string Lower(std::string text) {
  // The cast to unsigned char keeps std::tolower defined for bytes above 127.
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::optional<bool> FlagOf(const std::string& value) {
  const std::string word = Lower(value);
  // The words are matched without regard to case, so "On", "YES" and "1" all give true; any other
  // word gives no value, and the caller reports it.
  if (word == "on" || word == "yes" || word == "true" || word == "1") return true;
  if (word == "off" || word == "no" || word == "false" || word == "0") return false;
  return std::nullopt;
}

const char* OnOff(LongBool flag) { return IsSet(flag) ? "on" : "off"; }

// A size for a list with a custom entry: the list's own position when it names the size (by its
// name or its bytes), else the custom text as typed (as the options dialog keeps it).
template <typename List>
std::string SetSize(const std::string& value, std::uint8_t& choice, std::string& custom,
                    const List& list, const NumberFormat& format) {
  // Checked at compile time, so only the volume-size list accepts medium names; the block-size
  // list goes straight to parsing.
  if constexpr (std::is_same_v<List, std::remove_cv_t<decltype(kMaxVolumeChoices)>>) {
    if (const VolumeSizeChoice* named = VolumeSizeNamed(value)) {
      choice = VolumeSizePosition(*named);
      return {};
    }
  }
  std::int64_t bytes = 0;
  // Text that is neither a medium name nor a size changes nothing and returns the accepted forms.
  if (!ParseSizeText(value, bytes, format)) return "'" + value + "' is no size: " + SizeForms();
  // A size equal to a listed entry's bytes selects that entry, so a size typed in another spelling
  // is stored as the list position and the custom text is left alone; the custom position itself
  // is skipped.
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i != kCustomSizeChoice && list[i].bytes == bytes) {
      choice = static_cast<std::uint8_t>(i);
      return {};
    }
  }
  // With no listed match, the text as typed is kept, not the parsed bytes, so it is read again in
  // the number format whenever it is used.
  choice = kCustomSizeChoice;
  custom = value;
  return {};
}

// How an option is shown and set; sizes are read and shown in the user's number format.
using ShowOption = std::function<std::string(const TOptRecord&, const NumberFormat&)>;
using SetOptionValue =
    std::function<std::string(TOptRecord&, const std::string&, const NumberFormat&)>;

// name is matched exactly and case-sensitively by SetOption; about is the description that follows
// the value in the listing.
struct OptionEntry {
  const char* name;
  const char* about;
  ShowOption show;
  SetOptionValue set;
};

// The pointer to member lets one helper serve every LongBool field of the record.
ShowOption ShowFlag(LongBool TOptRecord::*field) {
  return [field](const TOptRecord& options, const NumberFormat&) {
    return std::string(OnOff(options.*field));
  };
}

SetOptionValue SetFlag(LongBool TOptRecord::*field) {
  return
      [field](TOptRecord& options, const std::string& value, const NumberFormat&) -> std::string {
        const std::optional<bool> flag = FlagOf(value);
        // A word that is not a flag leaves the field unchanged and returns the reason.
        if (!flag) return "'" + value + "' is neither on nor off";
        options.*field = ToLongBool(*flag);
        return {};
      };
}

ShowOption ShowFolder(std::string TOptRecord::*field) {
  return [field](const TOptRecord& options, const NumberFormat&) {
    // An empty folder shows as "(none)", and any other folder is passed through PrintableText
    // before display.
    return (options.*field).empty() ? std::string("(none)") : PrintableText(options.*field);
  };
}

SetOptionValue SetFolder(std::string TOptRecord::*field) {
  return
      [field](TOptRecord& options, const std::string& value, const NumberFormat&) -> std::string {
        // An empty value clears the folder; any other value is stored as returned by
        // AbsoluteFolder.
        options.*field = value.empty() ? std::string() : AbsoluteFolder(value);
        return {};
      };
}

const std::vector<OptionEntry>& Entries() {
  // Built once on the first call; its order is the order of the rows in OptionsText.
  static const std::vector<OptionEntry> entries = {
      {"size", "maximum volume size",
       [](const TOptRecord& o, const NumberFormat& f) {
         // This shows the size the selection resolves to, or the quoted custom text when that text
         // does not read as a size.
         return SizeShown(VolumeSizeOf(o, f), o.CustomMaxVolume);
       },
       [](TOptRecord& o, const std::string& v, const NumberFormat& f) {
         return SetSize(v, o.MaxVolCheckSel, o.CustomMaxVolume, kMaxVolumeChoices, f);
       }},
      {"block", "bytes per read and write",
       [](const TOptRecord& o, const NumberFormat& f) {
         return SizeShown(BlockSizeOf(o, f), o.CustomIOBlockSize);
       },
       [](TOptRecord& o, const std::string& v, const NumberFormat& f) {
         return SetSize(v, o.IOBlockSizeSel, o.CustomIOBlockSize, kIOBlockSizeChoices, f);
       }},
      {"gap", "room left free on removable disks",
       [](const TOptRecord& o, const NumberFormat& f) {
         // The gap has no list of choices and is stored as text, so it is parsed each time it is
         // shown.
         std::int64_t bytes = 0;
         const bool known = ParseSizeText(o.GapSize, bytes, f);
         return SizeShown(known ? std::optional<std::int64_t>(bytes) : std::nullopt, o.GapSize);
       },
       [](TOptRecord& o, const std::string& v, const NumberFormat& f) -> std::string {
         std::int64_t bytes = 0;
         // The gap is parsed only to validate it; the text, not the byte count, is what gets
         // stored.
         if (!ParseSizeText(v, bytes, f)) return "'" + v + "' is no size";
         o.GapSize = v;
         return {};
       }},
      {"gap-enabled", "leave the gap free", ShowFlag(&TOptRecord::EnableGap),
       SetFlag(&TOptRecord::EnableGap)},
      {"split-dir", "default destination of a split", ShowFolder(&TOptRecord::DefaultSplitDir),
       SetFolder(&TOptRecord::DefaultSplitDir)},
      {"combine-dir", "default destination of a combine",
       ShowFolder(&TOptRecord::DefaultCombineDir), SetFolder(&TOptRecord::DefaultCombineDir)},
      {"flush", "flush each block to the disk", ShowFlag(&TOptRecord::FlushDiskBuffers),
       SetFlag(&TOptRecord::FlushDiskBuffers)},
      {"verify", "read each block back", ShowFlag(&TOptRecord::VerifyDiskWrites),
       SetFlag(&TOptRecord::VerifyDiskWrites)},
      {"format", "offer to format removable disks", ShowFlag(&TOptRecord::AskFormatDisk),
       SetFlag(&TOptRecord::AskFormatDisk)},
      {"move", "delete the sources after a split", ShowFlag(&TOptRecord::MoveFiles),
       SetFlag(&TOptRecord::MoveFiles)},
      {"trash", "deleted sources go to the Trash", ShowFlag(&TOptRecord::MoveToBin),
       SetFlag(&TOptRecord::MoveToBin)},
      {"launch", "open rebuilt files (kelva only)", ShowFlag(&TOptRecord::LaunchAfterRecombine),
       SetFlag(&TOptRecord::LaunchAfterRecombine)},
      {"sounds", "play sounds", ShowFlag(&TOptRecord::UseSounds), SetFlag(&TOptRecord::UseSounds)},
      {"speed", "worker priority: idle, lowest, low, normal, high, highest, time-critical",
       [](const TOptRecord& o, const NumberFormat&) {
         // A stored speed past the known texts is shown as its bare number.
         return o.OperationSpeedSel < kOperationSpeedCount
                    ? std::string(kOperationSpeedTexts[o.OperationSpeedSel])
                    : std::to_string(o.OperationSpeedSel);
       },
       [](TOptRecord& o, const std::string& v, const NumberFormat&) -> std::string {
         std::string wanted = Lower(v);
         // Hyphens become spaces and both sides are lowercased, so "time-critical" matches a speed
         // text spelled with a space in any case.
         std::replace(wanted.begin(), wanted.end(), '-', ' ');
         for (std::size_t i = 0; i < kOperationSpeedTexts.size(); ++i) {
           if (Lower(std::string(kOperationSpeedTexts[i])) == wanted) {
             o.OperationSpeedSel = static_cast<std::uint8_t>(i);
             return {};
           }
         }
         return "'" + v + "' is no speed (idle, lowest, low, normal, high, highest, time-critical)";
       }},
      {"uuencode", "uuencode: off, volumes, original",
       [](const TOptRecord& o, const NumberFormat&) {
         // DoUUE decides off; when it is set, UUEFirst chooses between "original" and "volumes".
         if (!IsSet(o.DoUUE)) return std::string("off");
         return std::string(IsSet(o.UUEFirst) ? "original" : "volumes");
       },
       [](TOptRecord& o, const std::string& v, const NumberFormat&) -> std::string {
         const std::string word = Lower(v);
         if (word != "off" && word != "volumes" && word != "original") {
           return "'" + v + "' is none of off, volumes, original";
         }
         // All three fields are set together: "off" clears them all, "volumes" sets DoUUE and
         // UUEAfter, and "original" sets DoUUE and UUEFirst.
         o.DoUUE = ToLongBool(word != "off");
         o.UUEFirst = ToLongBool(word == "original");
         o.UUEAfter = ToLongBool(word == "volumes");
         return {};
       }},
  };
  return entries;
}

}  // namespace

// Only a size given on the command line gets the name of its flag; the others keep SizeOrigins'
// defaults.
SizeOrigins OriginsOf(const CommandLine& line) {
  SizeOrigins origins;
  if (line.size) origins.volume = "-s/--size";
  if (line.block) origins.block = "--block";
  if (line.gap) origins.gap = "--gap";
  return origins;
}

std::optional<std::int64_t> VolumeSizeOf(const TOptRecord& options, const NumberFormat& format) {
  return SizeOf(options.MaxVolCheckSel, options.CustomMaxVolume, kMaxVolumeChoices, format);
}

std::optional<std::int64_t> BlockSizeOf(const TOptRecord& options, const NumberFormat& format) {
  return SizeOf(options.IOBlockSizeSel, options.CustomIOBlockSize, kIOBlockSizeChoices, format);
}

// The sizes are resolved once here, both as bytes and as display text, so every message can show
// what was typed, how it was read, and where it came from.
std::string ConversionProblem(int code, const TOptRecord& options, const SizeOrigins& origins,
                              const NumberFormat& format) {
  const std::optional<std::int64_t> volume = VolumeSizeOf(options, format);
  const std::optional<std::int64_t> block = BlockSizeOf(options, format);
  const std::string& volumeFrom = origins.volume;
  const std::string& blockFrom = origins.block;
  const std::string volumeShown =
      TypedSize(options.MaxVolCheckSel, options.CustomMaxVolume, volume);
  const std::string blockShown =
      TypedSize(options.IOBlockSizeSel, options.CustomIOBlockSize, block);
  // The conversion looks at the order of the sizes first; a size below one is the real fault.
  if (code == kConvertBlockAboveVolume && volume && *volume <= 0) {
    return "the volume size " + volumeShown + " from " + volumeFrom + " must be above zero";
  }
  // Codes without a message of their own fall through to the shared message table.
  switch (code) {
    case kConvertBadBlockSize:
      // The block size is shown resolved where possible, but the volume and gap messages quote the
      // raw text because that text did not read.
      return "the block size " + SizeShown(block, options.CustomIOBlockSize) + " from " +
             blockFrom + " is no size or too large; a size is " + SizeForms();
    case kConvertBadVolumeSize:
      return "the volume size '" + options.CustomMaxVolume + "' from " + volumeFrom +
             " is no size; a size is " + SizeForms() + ", or a medium: " + VolumeSizeNames();
    case kConvertBadGapSize:
      return "the gap '" + options.GapSize + "' from " + origins.gap +
             " is no size or too large; a size is " + SizeForms();
    case kConvertBlockAboveVolume:
      return "the volume size " + volumeShown + " from " + volumeFrom +
             " is smaller than the block size " + blockShown + " from " + blockFrom +
             ": give a larger volume size or a smaller block size";
    case kConvertSizeNotPositive: {
      std::string detail = "sizes must be above zero: volume size " + volumeShown + " from " +
                           volumeFrom + ", block size " + blockShown + " from " + blockFrom;
      // The gap is named only when it is enabled, since only then does it take part in the check.
      if (IsSet(options.EnableGap)) detail += ", gap '" + options.GapSize + "'";
      return detail;
    }
    default:
      return std::string(MessageText(ConvertErrorMessageId(code)));
  }
}

// Each notice names a stored option that this run will obey because neither its flag nor its
// opposite was given, together with the flag that turns it off.
std::vector<std::string> StoredRunChoices(const TOptRecord& stored, const CommandLine& line,
                                          bool split, bool removable) {
  std::vector<std::string> notices;
  const auto tell = [&notices](bool stays, const std::string& what, const char* off) {
    if (stays) notices.push_back("stored option: " + what + " (" + off + " for this run)");
  };
  // Flushing counts as on when it is stored and not cancelled; its notice is skipped when --flush
  // asked for it explicitly.
  const bool flushes = IsSet(stored.FlushDiskBuffers) && !line.noFlush;
  tell(flushes && !line.flush, "flush each block to the disk, which is slow", "--no-flush");
  // The verify notice appears only when a flush will happen, whether the stored flush or one asked
  // for with --flush.
  tell(IsSet(stored.VerifyDiskWrites) && (flushes || line.flush) && !line.verify && !line.noVerify,
       "read each block back and compare", "--no-verify");
  // Runs that are not splits are told only about flushing and verifying.
  if (!split) return notices;
  tell(IsSet(stored.DoUUE) && !line.uuencode && !line.noUuencode,
       IsSet(stored.UUEFirst) ? "uuencode the original file, then split it"
                              : "uuencode the volumes (they are .uue files)",
       "--no-uuencode");
  tell(IsSet(stored.MoveFiles) && !line.move && !line.noMove,
       std::string("delete the sources after the split") +
           (IsSet(stored.MoveToBin) ? ", to the Trash" : ", for good") +
           ", once you say yes at the terminal (--yes does not)",
       "--no-move");
  // The format and gap notices apply only to removable destinations.
  tell(removable && IsSet(stored.AskFormatDisk) && !line.format && !line.noFormat,
       "offer to format each disk", "--no-format");
  tell(removable && IsSet(stored.EnableGap) && !line.gap && !line.noGap,
       "leave '" + stored.GapSize + "' free on each disk", "--no-gap");
  return notices;
}

// Returns an empty string on success; otherwise it returns the reason, and the record is left as
// the failing setter left it.
std::string SetOption(TOptRecord& options, const std::string& name, const std::string& value,
                      const NumberFormat& format) {
  const std::vector<OptionEntry>& entries = Entries();
  const auto entry = std::find_if(entries.begin(), entries.end(),
                                  [&](const OptionEntry& e) { return name == e.name; });
  if (entry == entries.end()) {
    std::vector<std::string> names;
    for (const OptionEntry& e : entries) names.emplace_back(e.name);
    // The suggestion is left out when NearestName finds nothing close.
    const std::string near = NearestName(name, names);
    return "no option is called '" + name + "'" +
           (near.empty() ? std::string() : "; did you mean '" + near + "'?") +
           "\nTry 'kelva-cli options' for the list.";
  }
  return entry->set(options, value, format);
}

std::string OptionsText(const TOptRecord& options, const NumberFormat& format) {
  std::string text;
  for (const OptionEntry& entry : Entries()) {
    std::string line = entry.name;
    // Names are padded or cut to 13 columns; values are padded to 30, and a longer value pushes
    // its description further right.
    line.resize(13, ' ');
    std::string value = entry.show(options, format);
    text += line + value;
    if (value.size() < 30) text.append(30 - value.size(), ' ');
    text += "  " + std::string(entry.about) + "\n";
  }
  return text;
}

int RunOptions(const CommandLine& line) {
  OptionsState state;
  state.format = SystemNumberFormat();
  const std::unique_ptr<SettingsFile> storage = LoadOptions(state);
  // With no action, every option and the storage path are printed, and nothing is saved.
  if (line.action.empty()) {
    std::fputs(OptionsText(state.current, state.format).c_str(), stdout);
    std::printf("(stored in %s)\n", storage->Path().c_str());
    return ExitDone;
  }
  // The change goes to a copy, so a rejected value leaves state.current as it was loaded.
  TOptRecord options = state.current;
  if (line.action == "reset") {
    ApplyDefaultOptions(options);
  } else if (const std::string problem =
                 SetOption(options, line.optionName, line.optionValue, state.format);
             !problem.empty()) {
    return CommandLineError(problem);
  }
  TSettingsRecord settings = state.working;
  // Converting into a copy of the working settings checks the whole combination, such as a block
  // larger than the volume, before anything is stored; only the option just set is named as the
  // source of a size.
  if (const int code = TryConvertOptions(options, settings, state.format); code != kConvertOk) {
    SizeOrigins origins;
    const std::string given = "the value given";
    if (line.optionName == "size") origins.volume = given;
    if (line.optionName == "block") origins.block = given;
    if (line.optionName == "gap") origins.gap = given;
    return CommandLineError(ConversionProblem(code, options, origins, state.format));
  }
  // Adopted only after the conversion has accepted it.
  state.current = options;
  // The user asked for this: a file that could not be read is replaced too.
  if (!SaveAllOptions(*storage, state, {state.working.XCoordinate, state.working.YCoordinate},
                      true)) {
    // The storage's own reason for the failure is passed on to the user.
    return RunError("the options could not be stored: " + storage->Why());
  }
  // What is stored now: the option that changed, or all of them after a reset.
  const std::string shown = OptionsText(state.current, state.format);
  if (line.action == "reset") {
    std::fputs(shown.c_str(), stdout);
  } else {
    // Every row ends in a newline, so the scan ends exactly at the end of the text; rows are
    // matched on the name plus a space, so "gap" prints the gap row but not the gap-enabled row.
    for (std::size_t at = 0; at < shown.size();) {
      const std::size_t end = shown.find('\n', at);
      const std::string row = shown.substr(at, end - at);
      if (row.starts_with(line.optionName + " ")) std::printf("%s\n", row.c_str());
      at = end + 1;
    }
  }
  return ExitDone;
}

}  // namespace kelvane::cli
