#pragma once
// File sizes and the display forms of paths.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>

#include "shell/mount_table.h"

namespace kelvane {

bool HasWildcards(std::string_view name);  // contains * or ?

// Size of the file, or of the first file (in name order) that the name part matches when it holds
// wildcards; -1 when nothing matches. A name that exists as a file is taken literally, even with
// * or ? in it.
std::int64_t FileSize64(std::string_view name);

bool DirExists(std::string_view path);

// The name of the path's last component as the file system spells it; empty when the path does
// not exist.
std::string LongFileName(std::string_view path);

// The path with every component spelled as the file system spells it; a component that does not
// exist becomes empty (its separator stays).
std::string ExpandLongPath(std::string_view path);

// The form of a full path to show the user: components spelled as stored, and a name written all
// in capitals shown in lower case where the file system ignores case. On a file system that
// respects case nothing changes case: the lower-case name would be another file. A component that
// does not exist yet is shown as given.
std::string LongDisplayName(std::string_view path);

#if !defined(_WIN32)
// LongDisplayName for many paths: the mount table is read once, and each folder of a file system
// that ignores case is listed once, however many of its files are spelled.
class PathSpeller {
 public:
  PathSpeller();
  explicit PathSpeller(MountTable mounts);

  std::string DisplayName(std::string_view path);
  int Listings() const { return listings_; }  // folders listed so far

 private:
  struct Folder {
    bool ignoresCase = false;
    std::unordered_map<std::string, std::string> byFoldedName;  // listed only if it ignores case
  };
  std::string StoredName(std::string_view parent, std::string_view name);

  MountTable mounts_;
  std::unordered_map<std::string, Folder> folders_;
  int listings_ = 0;
};
#endif

// The name in lower case when all its letters are capitals; otherwise unchanged.
std::string FixNameCase(std::string_view name);

// Whether the file system holding the path compares names without regard to case.
bool FileSystemIgnoresCase(std::string_view path);

// The server form of a path on a network mount (//server/share/dir/f for SMB, server:/export/f
// for NFS); any other path is returned unchanged.
std::string UniversalName(std::string_view path);
std::string UniversalNameIn(const MountTable& mounts, std::string_view path);

#if defined(_WIN32)
// Paths are held in UTF-8 and handed to the wide-character API.
std::wstring WidePath(std::string_view utf8);
std::string Utf8Path(std::wstring_view wide);
#endif

}  // namespace kelvane
