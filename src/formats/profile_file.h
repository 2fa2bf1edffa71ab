#pragma once

// INI files in the Windows private-profile layout, for the text files that travel with a volume
// set (catalog, recovery record). They are written on one system and read on another, so the
// reading rules follow the Windows profile functions:
//  - "[Section]" lines open sections; "key=value" lines inside them hold values. Section names and
//    keys compare without regard to ASCII case (bytes >= 0x80 compare as they are).
//  - Blanks (space, tab) around section names, keys and values are ignored; a value enclosed in a
//    matching pair of double or single quotes is read without them.
//  - A line whose first non-blank character is ';' is a comment. Lines before the first section
//    belong to no section. When a section or a key occurs twice, the first one is used.
//  - Lines may end with LF, CR LF or a lone CR; a leading UTF-8 byte order mark is skipped (and
//    written back). Output always uses CR LF.
// Editing keeps every line it does not touch byte for byte, so hand-written comments and layout
// survive a rewrite.
//
// The settings file uses the same structure in the dialect that Qt's QSettings writes on Linux
// (ProfileDialect::kQt), so the files it wrote stay readable: lines end with LF; a value is
// written with C-style escapes (\n, \t, \", \\, \xHH for other control characters) and in
// double quotes when it holds ';', ',' or '=' or begins or ends with a blank; a value beginning
// with '@' is written with "@@". Reading undoes all of that, quotes anywhere in the value
// included; an unquoted comma (a list, as QSettings would read it) is kept as a comma.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelvane {

enum class ProfileError {
  kNone,
  kReadFailed,   // the file exists but could not be read (or is a directory)
  kTooLarge,     // the file is larger than ProfileFile::kMaxFileSize
  kWriteFailed,  // the file could not be created or written completely
  kBadName,      // a section name or key that could change the file's structure
  kBadValue,     // a value that could change the file's structure
};

enum class ProfileDialect { kWindows, kQt };

class ProfileFile {
 public:
  // Larger files are refused by Load: no profile of ours comes near this.
  static constexpr std::size_t kMaxFileSize = std::size_t{16} * 1024 * 1024;

  explicit ProfileFile(ProfileDialect dialect = ProfileDialect::kWindows) : dialect_(dialect) {}

  // Never fails: lines that are neither sections, keys nor comments are kept but carry no value.
  // Linear in the size of `text`.
  static ProfileFile Parse(std::string_view text,
                           ProfileDialect dialect = ProfileDialect::kWindows);
  // The whole document, every line ended by CR LF (LF in the Qt dialect).
  std::string Serialize() const;

  // A missing file loads as an empty document. Anything but a regular file (a folder, a pipe, a
  // device) is kReadFailed, and is never waited on; a file of more than `maxSize` bytes is
  // kTooLarge. On error `out` is left as it was.
  static ProfileError Load(const std::filesystem::path& path, ProfileFile& out,
                           ProfileDialect dialect = ProfileDialect::kWindows,
                           std::size_t maxSize = kMaxFileSize);
  // Replaces the file at `path` by the whole document in one step (a new file renamed over it,
  // formats/output_file.h); a new file gets the usual mode, a replaced one keeps its mode. A
  // link, folder or pipe at `path` is refused with kWriteFailed.
  ProfileError Save(const std::filesystem::path& path) const;

  // The value of `key` in `section`, or `fallback` when either is missing. An empty value is
  // returned as the empty string, not as the fallback.
  std::string ReadString(std::string_view section, std::string_view key,
                         std::string_view fallback) const;
  // The lines of `section` in file order, blank and comment lines left out: "key=value" with the
  // key and value trimmed (quotes kept), other lines trimmed. Empty when the section is missing.
  std::vector<std::string> ReadSection(std::string_view section) const;
  // The keys of `section` with their values as ReadString returns them, each key once (its
  // first occurrence), in file order; a line with an empty key is left out, as ReadString cannot
  // name it. Linear in the size of the document.
  std::vector<std::pair<std::string, std::string>> ReadKeys(std::string_view section) const;
  // Each section name once, in file order, spelled as at its first occurrence.
  std::vector<std::string> SectionNames() const;
  bool HasSection(std::string_view section) const;

  // Sets `key` in `section`. An existing key has its line replaced by "key=value" (keeping the
  // key's spelling in the file); a missing key is added after the last non-blank line of its
  // section; a missing section is added at the end of the document. Blanks around `section` and
  // `key` are trimmed first. Refused, leaving the document unchanged:
  //  - kBadName: a section name that is empty or contains ']' or a control character; a key that
  //    is empty, starts with '[' or ';', or contains '=' or a control character.
  //  - kBadValue: a value containing a control character (bytes below 0x20, tab included, and
  //    0x7F).
  // Any other value is stored verbatim on the key's line, so it cannot add a line, key or section.
  // Blanks around it and a surrounding pair of matching quotes are lost on reading, as on Windows.
  // In the Qt dialect every value is escaped first, so none is refused and each reads back as
  // it was written.
  ProfileError WriteString(std::string_view section, std::string_view key, std::string_view value);
  // WriteString for each entry in turn, in one pass over the document: linear in its size and the
  // number of entries, where one WriteString per entry would be quadratic. Nothing is written
  // unless every entry would be accepted.
  ProfileError WriteStrings(std::string_view section,
                            const std::vector<std::pair<std::string, std::string>>& entries);
  // Removes the line of `key` in `section`; false when there was none.
  bool DeleteKey(std::string_view section, std::string_view key);

 private:
  static constexpr std::size_t kNotFound = static_cast<std::size_t>(-1);

  std::size_t FindSection(std::string_view name) const;
  std::size_t SectionEnd(std::size_t header) const;
  std::size_t FindKey(std::size_t header, std::string_view key) const;
  static ProfileError CheckEntry(std::string_view section, std::string_view key,
                                 std::string_view value);

  // The value of a key line as ReadString returns it.
  std::string ValueOf(std::string_view raw) const;
  // The value as it stands on the line.
  std::string Stored(std::string_view value) const;

  std::vector<std::string> lines_;  // without line ends
  bool bom_ = false;
  ProfileDialect dialect_ = ProfileDialect::kWindows;
};

}  // namespace kelvane
