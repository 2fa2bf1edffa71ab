#include "split/recovery_job.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

#include "formats/checked_int.h"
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
  if (job.destination.back() != '/') job.destination += '/';
  for (std::string& line : record.ReadSection(kRecoveryErrorsSection)) {
    if (!ValueOf(line).empty()) job.errors.push_back(std::move(line));
  }

  const MessageAnswer answer = presenter.Ask({FormatMessageText(MsgRecoveryIntro, {job.targetName}),
                                              std::string(MessageText(MsgCaptionActionRequest)),
                                              MessageIcon::Question, MessageButtons::OkCancel});
  if (answer != MessageAnswer::Ok) return result;
  const std::string original = choices.original ? choices.original() : std::string();
  if (original.empty()) {
    Show(presenter, std::string(MessageText(MsgRecoveryCancelled)), MsgCaptionMessage);
    return result;
  }
  if (!SameNameIgnoringCase(NamePart(original), job.targetName)) {
    Show(presenter, std::string(MessageText(MsgRecoveryNamesDiffer)), MsgCaptionMessage);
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
  return RecoveryIntake(recordPath, {[&] { return original; }, [&] { return destination; }},
                        settings, presenter);
}

RecoveryItems::RecoveryItems(const RecoveryJob& job, std::int32_t blockSize)
    : job_(job), blockSize_(blockSize), ranges_(job.errors.size()) {
  for (const std::string& line : job_.errors) {
    const std::string value = ValueOf(line);
    if (const std::optional<std::int64_t> length = LengthOf(value)) {
      knownLengths_ = AddSaturated(knownLengths_, *length);
    } else {
      ++blockLengths_;
    }
    // Item i is the first line whose key is exactly "i+1".
    const std::string key = line.substr(0, line.find('='));
    const std::optional<std::int64_t> number = Number(key);
    if (!number || *number < 1 || *number > static_cast<std::int64_t>(ranges_.size()) ||
        std::to_string(*number) != key) {
      continue;
    }
    std::optional<Range>& range = ranges_[static_cast<std::size_t>(*number - 1)];
    if (!range)
      range = Range{Number(std::string_view(value).substr(0, value.find(','))), LengthOf(value)};
  }
}

std::optional<std::int64_t> RecoveryItems::SetSize() const {
  // A record is anyone's text: lengths that add up past the largest size stay at it.
  return AddSaturated(knownLengths_, blockLengths_ * blockSize_);
}

std::optional<RunItem> RecoveryItems::ItemAt(int index) const {
  if (index < 0 || index >= static_cast<int>(ranges_.size())) return std::nullopt;
  // The range of key index + 1; a range whose offset is no number ends the list.
  const std::optional<Range>& range = ranges_[static_cast<std::size_t>(index)];
  if (!range || !range->offset) return std::nullopt;
  // The repair target is spelled as the record spells it: on a file system that tells letter
  // case apart, the intact file's spelling could name another file.
  return RunItem{job_.original, *range->offset, range->length.value_or(blockSize_),
                 job_.destination + job_.targetName};
}

}  // namespace kelvane
