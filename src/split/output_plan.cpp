#include "split/output_plan.h"

#include <algorithm>
#include <array>
#include <map>
#include <unordered_set>

#include "formats/combine_batch.h"
#include "formats/combine_script.h"
#include "formats/set_catalog.h"
#include "formats/uuencode.h"
#include "formats/volume_records.h"
#include "shell/message_texts.h"
#include "shell/path_services.h"

namespace kelvane {
namespace {

constexpr std::int64_t kStubRoom = 512;

bool AllDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The names the outputs of a run's sets may take: their volumes, batch files and uuencoded
// parts. A name is matched by hash against all the sets at once, so that checking every source
// of a separate split of thousands of files costs as many steps as there are files.
class OutputNames {
 public:
  OutputNames(const SplitJobShape& shape, const std::vector<std::string>& setNames)
      : shape_(shape) {
    for (const std::string& set : setNames) {
      bases_.insert(ReplaceExtension(set, ""));
      if (shape.type == SplitType::Binary && !shape.uuencode) {
        batchFiles_.insert(CombineBatchFileName(set));
        batchFiles_.insert(CombineScriptFileName(set));
      }
      if (shape.uuencode) {
        // A part's name is the set's name cut to leave room for the number: one prefix for
        // each count of digits.
        int first = 1;
        for (auto& prefixes : uuePrefixes_) {
          const std::string part = UUEPartName(set, first);
          prefixes.insert(part.substr(0, part.size() - std::to_string(first).size() - 4));
          first *= 10;
        }
      }
    }
  }

  bool Contains(std::string_view name) const {
    if (batchFiles_.contains(std::string(name))) return true;
    if (shape_.uuencode && name.ends_with(".uue")) {
      std::size_t digits = name.size() - 4;
      while (digits > 0 && name[digits - 1] >= '0' && name[digits - 1] <= '9') --digits;
      const std::string_view number = name.substr(digits, name.size() - 4 - digits);
      if (!number.empty() && number.size() <= uuePrefixes_.size() && number.front() != '0' &&
          uuePrefixes_[number.size() - 1].contains(std::string(name.substr(0, digits)))) {
        return true;
      }
    }
    const std::string base = ReplaceExtension(name, "");
    if (!bases_.contains(base)) return false;
    const std::string_view extension = name.substr(base.size());
    if (shape_.stubSize > 0 && extension == SelfJoiningExtension(shape_.stubFormat)) return true;
    if (shape_.type == SplitType::Binary) {
      return extension.size() > 1 && AllDigits(extension.substr(1));
    }
    return extension.size() > 2 && extension.starts_with(".s") && AllDigits(extension.substr(2));
  }

 private:
  const SplitJobShape& shape_;
  std::unordered_set<std::string> bases_;
  std::unordered_set<std::string> batchFiles_;
  std::array<std::unordered_set<std::string>, 9> uuePrefixes_;  // by digits of the part number
};

// The bytes a volume may hold after the stub, as the split sizes a volume on a drive with room.
std::int64_t PlannedCapacity(const SplitJobShape& shape, const std::string& setName, int volume) {
  std::int64_t capacity = shape.maxVolumeSize;
  if (volume == 1 && shape.stubSize > 0) capacity -= shape.stubSize + kStubTrailerSize;
  return shape.uuencode ? UUECapacity(setName, capacity) : capacity;
}

}  // namespace

std::vector<std::string> PlannedOutputNames(const SplitJobShape& shape,
                                            const std::vector<PlannedItem>& items) {
  std::vector<std::string> names;
  const bool records = shape.type != SplitType::Binary;
  const bool oneSet = shape.type == SplitType::Solid || shape.type == SplitType::Recovery;
  // A hostile size must not make the list endless: beyond this, names are looked at when met.
  constexpr std::size_t kMostNames = 100000;
  const auto volumeName = [&](const std::string& setName, int volume) {
    if (shape.uuencode) return shape.destination + UUEPartName(setName, volume);
    std::string name = VolumeFileName(shape.type, shape.destination, setName, volume);
    return volume == 1 && shape.stubSize > 0 ? SelfJoiningFileName(name, shape.stubFormat) : name;
  };

  std::string setName;
  int volume = 0;
  std::int64_t written = 0;
  std::int64_t capacity = 0;
  const auto openVolume = [&] {
    ++volume;
    written = records ? kRecordsSize : 0;
    capacity = PlannedCapacity(shape, setName, volume);
    names.push_back(volumeName(setName, volume));
  };
  for (std::size_t index = 0; index < items.size() && names.size() < kMostNames; ++index) {
    const PlannedItem& item = items[index];
    if (!oneSet || index == 0) {
      setName = oneSet ? shape.setName : SetNameFor(shape, item.path);
      volume = 0;
      openVolume();
    }
    std::int64_t done = 0;
    for (;;) {
      // A header is written whole, even past the capacity; data never are.
      written += item.header;
      const std::int64_t room = std::max<std::int64_t>(0, capacity - written);
      const std::int64_t take = std::min(room, item.size - done);
      done += take;
      written += take;
      const bool full = written >= capacity;
      if (done == item.size) {
        const bool another = index + 1 < items.size();
        if (full && another && oneSet) openVolume();
        break;
      }
      if (names.size() >= kMostNames) break;
      openVolume();
    }
    if (shape.type == SplitType::Binary && !shape.uuencode) {
      names.push_back(shape.destination + CombineBatchFileName(setName));
      names.push_back(shape.destination + CombineScriptFileName(setName));
    }
  }
  if (shape.type == SplitType::Separate && !shape.uuencode && !items.empty()) {
    names.push_back(shape.destination + shape.setName + kCatalogExtension);
  }
  return names;
}

std::string SetNameFor(const SplitJobShape& shape, const std::string& sourcePath) {
  switch (shape.type) {
    case SplitType::Separate:
      return std::string(NamePart(sourcePath));
    case SplitType::Binary:
      return BatchSafeName(ShortDosName(NamePart(sourcePath)));
    case SplitType::Solid:
    case SplitType::Recovery:
      break;
  }
  return shape.setName;
}

Result<OutputPlan> PlanOutputs(const SplitJobShape& shape, const std::vector<std::string>& sources,
                               FileSystem& files, const std::vector<OtherInput>& otherInputs) {
  const auto refused = [](int id, std::initializer_list<std::string_view> arguments) {
    return Failure{FormatMessageText(id, arguments)};
  };
  const FileIdentity destination = files.Identify(shape.destination);
  std::map<std::string, std::string> byVolumeBase;  // volume base name -> source
  std::map<std::string, std::string> byPartName;    // uuencoded part name -> source
  std::size_t longestName = 0;
  std::size_t longestSetName = shape.setName.size();
  std::vector<std::string> setNames;
  for (const std::string& path : sources) setNames.push_back(SetNameFor(shape, path));
  const OutputNames outputNames(shape, setNames);
  for (const std::string& path : sources) {
    const std::string name(NamePart(path));
    const std::string setName = SetNameFor(shape, path);
    longestName = std::max(longestName, name.size());
    longestSetName = std::max(longestSetName, setName.size());

    const std::string key = shape.type == SplitType::Solid ? name : ReplaceExtension(setName, "");
    const auto [existing, fresh] = byVolumeBase.emplace(key, path);
    if (!fresh) {
      if (shape.type == SplitType::Solid) {
        return refused(MsgSourcesSameName, {name, existing->second, path});
      }
      return refused(MsgSourcesSameVolumes, {NamePart(existing->second), name,
                                             NamePart(VolumeFileName(shape.type, "", setName, 1))});
    }
    // A source in the destination folder must not have a name that an output of the run takes.
    if (files.Identify(std::string(FolderPart(path))).SameFileAs(destination) &&
        outputNames.Contains(name)) {
      return refused(MsgVolumesOverwriteSource, {path});
    }
    // Uuencoded parts are named after the set with the volume number; short set names of two
    // sources may give the same names. Every part a source can need is checked.
    if (shape.uuencode && shape.type != SplitType::Solid) {
      const std::int64_t perPart =
          std::max<std::int64_t>(1, UUECapacity(setName, shape.maxVolumeSize) - kRecordsSize);
      const std::int64_t size = std::max<std::int64_t>(0, FileSize64(path));
      const std::int64_t parts = std::min<std::int64_t>(size / perPart + 2, 100000);
      for (int n = 1; n <= parts; ++n) {
        const std::string part = UUEPartName(setName, n);
        const auto [other, unused] = byPartName.emplace(part, path);
        if (other->second != path) {
          return refused(MsgPartsSameName, {NamePart(other->second), name, part});
        }
      }
    }
  }

  for (const OtherInput& input : otherInputs) {
    const std::string name(NamePart(input.path));
    if (files.Identify(std::string(FolderPart(input.path))).SameFileAs(destination) &&
        outputNames.Contains(name)) {
      return refused(MsgVolumesOverwriteInput, {input.description, input.path});
    }
  }

  if (shape.stubSize > 0 && shape.maxVolumeSize < shape.stubSize + kStubRoom) {
    return refused(MsgVolumeBelowStub, {std::to_string(shape.stubSize)});
  }
  const bool records = shape.type != SplitType::Binary;
  const std::int64_t header =
      records ? kFileHeaderFixedSize + kEndMarkSize + static_cast<std::int64_t>(longestName) : 0;
  const std::int64_t needed = (records ? kRecordsSize : 0) + header + 1;
  const std::int64_t room = shape.uuencode
                                ? UUECapacity(std::string(longestSetName, 'x'), shape.maxVolumeSize)
                                : shape.maxVolumeSize;
  if (room < needed) {
    return refused(shape.uuencode ? MsgEncodedVolumeTooSmall : MsgVolumeTooSmall,
                   {std::to_string(shape.maxVolumeSize), std::to_string(needed)});
  }
  // A solid volume cut short by a full disk still receives the next file's header.
  OutputPlan plan;
  plan.headerReserve = shape.type == SplitType::Solid ? header : 0;
  return plan;
}

}  // namespace kelvane
