/*
 * Proposes a name for a new set from the source list, and checks a typed set name for characters
 * not allowed in file names.
 */
#include "run/set_name.h"

#include <algorithm>

#include "formats/volume_names.h"
#include "shell/message_texts.h"

namespace kelvane {

std::string DefaultSetName(const SourceList& sources) {
  if (sources.Empty()) return {};
  const std::string& first = sources[0].FileName;
  // A single source gives its own name with the extension replaced by nothing.
  if (sources.Size() == 1) return ReplaceExtension(NamePart(first), "");
  const std::string_view folder = FolderPart(first);
  // Several sources give the name of the first one's folder, taken after dropping the folder
  // part's trailing separator.
  return std::string(NamePart(folder.empty() ? folder : folder.substr(0, folder.size() - 1)));
}

std::string SetNameProblem(const std::string& name) {
  const bool illegal = name.find_first_of("<>:\"/\\|") != std::string::npos || name == "." ||
                       name == ".." || std::any_of(name.begin(), name.end(), [](char c) {
                         return static_cast<unsigned char>(c) < 0x20 || c == 0x7F;
                       });
  // Control characters below 0x20 and DEL count as illegal too.
  if (illegal) return std::string(MessageText(MsgSetNameIllegal));
  if (name.empty()) return std::string(MessageText(MsgSetNameMissing));
  return {};
}

}  // namespace kelvane
