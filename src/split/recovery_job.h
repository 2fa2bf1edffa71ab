#pragma once
// Recovery data volumes: a recovery record read on the machine that holds the intact file, and
// the ranges of that file it asks for as the items of a split.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "run/item_source.h"
#include "settings/options.h"
#include "shell/message_box.h"

namespace kelvane {

struct RecoveryJob {
  std::string original;             // the intact file
  std::string destination;          // the folder of the damaged copy, with a trailing '/'
  std::string targetName;           // the damaged copy's name, spelled as the record spells it
  std::vector<std::string> errors;  // the record's ranges, "key=offset,length"
};

struct RecoveryIntakeResult {
  bool accepted = false;  // false: nothing to do (the user declined, or a message said why)
  RecoveryJob job;
};

// Where the intake gets the intact file and the destination folder. A window asks for each only
// when it is needed: the intact file once the user agreed to go on, the destination once the
// names match. An empty answer means the user cancelled.
struct RecoveryChoices {
  // The intact file, chosen by the user; the damaged file's name is given to say which.
  std::function<std::string(const std::string& targetName)> original;
  std::function<std::string()> destination;
  // Whether the user is first asked to go on and pick the intact file: not when it was named
  // already.
  bool askToGoOn = true;
};

// Reads the record, asks whether to go on, checks that the intact file has the damaged file's name
// (letter case aside) and prepares the working settings for recovery volumes into the destination.
// Every refusal is shown through `presenter`; a cancel at the first question shows nothing.
RecoveryIntakeResult RecoveryIntake(const std::string& recordPath, const RecoveryChoices& choices,
                                    TSettingsRecord& settings, MessagePresenter& presenter);
// The same with both answers known in advance (the command line): nothing is asked.
RecoveryIntakeResult RecoveryIntake(const std::string& recordPath, const std::string& original,
                                    const std::string& destination, TSettingsRecord& settings,
                                    MessagePresenter& presenter);

// The ranges of a recovery job as the items of a split: the ranges of keys "1", "2", ... up to the
// first key missing, each taken from the intact file and going back into the damaged one; the
// set's size is the lengths of all the record's lines added up. A length that is no number takes
// one block of `blockSize` bytes; a range whose offset is no number cannot be used: it is no item,
// and Unusable() names it. The ranges are read once, so an item takes constant time however many
// ranges the record holds.
class RecoveryItems final : public ItemSource {
 public:
  RecoveryItems(const RecoveryJob& job, std::int32_t blockSize);
  std::optional<RunItem> ItemAt(int index) const override;
  std::optional<std::int64_t> SetSize() const override { return setSize_; }
  // The record's lines of the ranges that are no items, "key=value".
  std::vector<std::string> Unusable() const override { return unusable_; }

 private:
  std::vector<RunItem> items_;
  std::vector<std::string> unusable_;
  std::int64_t setSize_ = 0;
};

}  // namespace kelvane
