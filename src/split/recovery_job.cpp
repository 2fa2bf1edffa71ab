#include "split/recovery_job.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <optional>
#include <system_error>

#include "formats/checked_int.h"
#include "formats/printable_text.h"
#include "formats/profile_file.h"
#include "formats/recovery_record.h"
#include "formats/volume_names.h"
#include "shell/message_texts.h"

namespace kelvane {
namespace {

std::optional<std::int64_t> Number(std::string_view text) {
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

std::string ValueOf(const std::string& line) {
  const std::size_t equals = line.find('=');
  return equals == std::string::npos ? std::string() : line.substr(equals + 1);
}

// A range's length: the text after its last comma; none (one block) when that is no number.
std::optional<std::int64_t> LengthOf(const std::string& range) {
  const std::size_t comma = range.rfind(',');
  return Number(comma == std::string::npos ? std::string_view()
                                           : std::string_view(range).substr(comma + 1));
}

// The same path, or two names of one file.
bool IsSameFile(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal()) {
    return true;
  }
  return std::filesystem::equivalent(a, b, error) && !error;
}

bool SameNameIgnoringCase(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::toupper(static_cast<unsigned char>(x)) ==
           std::toupper(static_cast<unsigned char>(y));
  });
}

void Show(MessagePresenter& presenter, std::string text, int caption) {
  presenter.Ask({std::move(text), std::string(MessageText(caption)), MessageIcon::Information,
                 MessageButtons::Ok});
}

}  // namespace

RecoveryIntakeResult RecoveryIntake(const std::string& recordPath, const RecoveryChoices& choices,
                                    TSettingsRecord& settings, MessagePresenter& presenter) {
  RecoveryIntakeResult result;
  const auto generalFailure = [&] {
    Show(presenter, std::string(MessageText(MsgRecoveryFailed)), MsgCaptionError);
    return result;
  };
  ProfileFile record;
  if (ProfileFile::Load(recordPath, record) != ProfileError::kNone) return generalFailure();
  RecoveryJob& job = result.job;
  job.targetName = record.ReadString(kRecoverySection, "OriginalFilename", "");
  job.destination = record.ReadString(kRecoverySection, "DestinationPath", "");
  if (job.destination.empty() || job.targetName.empty() ||
      job.targetName != NamePart(job.targetName)) {
    return generalFailure();
  }
  // The volumes name the file they repair by its full path, which a combine then refuses unless
  // it is absolute: such volumes would be of no use.
  if (job.destination.front() != '/') {
    Show(presenter, FormatMessageText(MsgRecordPathNotAbsolute, {PrintableText(job.destination)}),
         MsgCaptionError);
    return result;
  }
  if (job.destination.back() != '/') job.destination += '/';
  for (std::string& line : record.ReadSection(kRecoveryErrorsSection)) {
    if (!ValueOf(line).empty()) job.errors.push_back(std::move(line));
  }

  if (choices.askToGoOn &&
      presenter.Ask({FormatMessageText(MsgRecoveryIntro, {job.targetName}),
                     std::string(MessageText(MsgCaptionActionRequest)), MessageIcon::Question,
                     MessageButtons::OkCancel}) != MessageAnswer::Ok) {
    return result;
  }
  const std::string original = choices.original ? choices.original(job.targetName) : std::string();
  if (original.empty()) {
    Show(presenter, std::string(MessageText(MsgRecoveryCancelled)), MsgCaptionMessage);
    return result;
  }
  if (!SameNameIgnoringCase(NamePart(original), job.targetName)) {
    Show(presenter, std::string(MessageText(MsgRecoveryNamesDiffer)), MsgCaptionMessage);
    return result;
  }
  // Recovery volumes made from the damaged copy itself would "repair" it with its own damage.
  const std::string target =
      (job.destination.back() == '/' ? job.destination : job.destination + "/") + job.targetName;
  if (IsSameFile(original, target)) {
    Show(presenter, FormatMessageText(MsgOriginalIsTheDamagedCopy, {PrintableText(original)}),
         MsgCaptionMessage);
    return result;
  }
  const std::string destination = choices.destination ? choices.destination() : std::string();
  if (destination.empty()) {
    Show(presenter, std::string(MessageText(MsgRecoveryCancelled)), MsgCaptionMessage);
    return result;
  }
  job.original = original;

  settings.SetName = ReplaceExtension(NamePart(original), "");
  settings.DestinationPath = destination.back() == '/' ? destination : destination + "/";
  settings.OperationType = kOperationRecoveryVolumes;
  settings.SelfJoining = kFalse;
  settings.DoUUE = kFalse;
  result.accepted = true;
  return result;
}

RecoveryIntakeResult RecoveryIntake(const std::string& recordPath, const std::string& original,
                                    const std::string& destination, TSettingsRecord& settings,
                                    MessagePresenter& presenter) {
  return RecoveryIntake(
      recordPath,
      {[&](const std::string&) { return original; }, [&] { return destination; }, false}, settings,
      presenter);
}

RecoveryItems::RecoveryItems(const RecoveryJob& job, std::int32_t blockSize) {
  // Each key's first line; readers count the keys from "1" up to the first one missing. The set's
  // size adds up the lengths of every line, as the volumes have always recorded it.
  std::vector<const std::string*> byKey(job.errors.size(), nullptr);
  for (const std::string& line : job.errors) {
    // A record is anyone's text: lengths that add up past the largest size stay at it.
    setSize_ = AddSaturated(setSize_, LengthOf(ValueOf(line)).value_or(blockSize));
    const std::string key = line.substr(0, line.find('='));
    const std::optional<std::int64_t> number = Number(key);
    if (!number || *number < 1 || *number > static_cast<std::int64_t>(byKey.size()) ||
        std::to_string(*number) != key) {
      continue;
    }
    const std::string*& first = byKey[static_cast<std::size_t>(*number - 1)];
    if (first == nullptr) first = &line;
  }
  // The repair target is spelled as the record spells it: on a file system that tells letter
  // case apart, the intact file's spelling could name another file.
  const std::string target = job.destination + job.targetName;
  for (const std::string* line : byKey) {
    if (line == nullptr) break;
    const std::string value = ValueOf(*line);
    const std::optional<std::int64_t> offset =
        Number(std::string_view(value).substr(0, value.find(',')));
    if (!offset) {
      unusable_.push_back(*line);
      continue;
    }
    items_.push_back(
        RunItem{job.original, *offset, LengthOf(value).value_or(blockSize), target, std::nullopt});
  }
}

std::optional<RunItem> RecoveryItems::ItemAt(int index) const {
  if (index < 0 || index >= static_cast<int>(items_.size())) return std::nullopt;
  return items_[static_cast<std::size_t>(index)];
}

}  // namespace kelvane
