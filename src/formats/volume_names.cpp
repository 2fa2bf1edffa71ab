/*
 * Builds the file names of volume sets: short 8.3-style names, the name and folder parts of a
 * path, replaced extensions, and the names of numbered and self-joining volumes. VolumeFileName
 * joins the folder and the set name, then swaps the extension through ReplaceExtension.
 * ReplaceExtension looks for a dot only inside the name part that NamePart finds, so a dot in a
 * folder name is never cut.
 */
#include "formats/volume_names.h"

#include <algorithm>
#include <string>

namespace kelvane {
namespace {

// On Windows both slashes separate folders; elsewhere only '/', so there a backslash stays part of
// the name.
bool IsSeparator(char c) {
#if defined(_WIN32)
  return c == '/' || c == '\\';
#else
  return c == '/';
#endif
}

// The first `count` UTF-8 code points of `text` (bytes that are not valid lead bytes count as one).
std::string_view CodePointPrefix(std::string_view text, std::size_t count) {
  std::size_t end = 0;
  for (std::size_t points = 0; end < text.size() && points < count; ++points) {
    ++end;
    while (end < text.size() && (static_cast<unsigned char>(text[end]) & 0xC0u) == 0x80u) ++end;
  }
  return text.substr(0, end);
}

}  // namespace

std::string ShortDosName(std::string_view name) {
  std::string compact(name);
  std::erase(compact, ' ');
  const std::string_view text = compact;
  const std::size_t firstDot = text.find('.');
  const std::size_t lastDot = text.rfind('.');
  const std::string_view base =
      firstDot == std::string_view::npos || firstDot == 0 ? text : text.substr(0, firstDot);
  const std::string_view extension =
      lastDot == std::string_view::npos ? std::string_view{} : text.substr(lastDot);
  std::string result(CodePointPrefix(base, 8));
  result += CodePointPrefix(extension, 4);
  return result;
}

std::string_view NamePart(std::string_view path) {
  const auto separator = std::find_if(path.rbegin(), path.rend(), IsSeparator);
  // rend() - separator is the index just after the last separator, or 0 when there is none. So a
  // path with no separator is all name, and one that ends in a separator has an empty name.
  return path.substr(static_cast<std::size_t>(path.rend() - separator));
}

std::string_view FolderPart(std::string_view path) {
  return path.substr(0, path.size() - NamePart(path).size());
}

std::string ReplaceExtension(std::string_view path, std::string_view extension) {
  const std::size_t nameStart = path.size() - NamePart(path).size();
  const std::size_t dot = path.rfind('.');
  // A dot before nameStart lies in a folder, so the extension is then appended: "a.d/file" with
  // ".001" gives "a.d/file.001".
  const std::size_t cut = dot != std::string_view::npos && dot >= nameStart ? dot : path.size();
  std::string result(path.substr(0, cut));
  result += extension;
  return result;
}

std::string BinaryVolumeExtension(int volumeNumber) {
  std::string digits = std::to_string(volumeNumber);
  // 7 gives ".007"; 1000 keeps its four digits and gives ".1000".
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  return "." + digits;
}

std::string VolumeFileName(SplitType type, std::string_view destinationPath, std::string_view name,
                           int volumeNumber) {
  std::string path(destinationPath);
  path += name;
  if (type == SplitType::Binary) return ReplaceExtension(path, BinaryVolumeExtension(volumeNumber));
  // Every type but Binary takes ".s" and the bare number: volume 12 gives ".s12".
  return ReplaceExtension(path, ".s" + std::to_string(volumeNumber));
}

StubFormat StubFormatOf(std::string_view firstBytes) {
  // Only these four leading bytes select Elf; anything else, including fewer than four bytes,
  // counts as Windows.
  return firstBytes.starts_with(
             "\x7F"
             "ELF")
             ? StubFormat::Elf
             : StubFormat::Windows;
}

std::string_view SelfJoiningExtension(StubFormat format) {
  return format == StubFormat::Elf ? ".run" : ".exe";
}

std::string SelfJoiningFileName(std::string_view volumeFileName, StubFormat format) {
  return ReplaceExtension(volumeFileName, SelfJoiningExtension(format));
}

}  // namespace kelvane
