#include "shell/trash.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string_view>

#include "formats/printable_text.h"
#include "shell/desktop_files.h"
#include "shell/message_texts.h"

namespace kelvane {
namespace {

namespace fs = std::filesystem;

// Percent-encoding of a path for a .trashinfo file: everything but unreserved characters and '/'.
std::string EncodePathForTrash(std::string_view path) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
        (byte >= '0' && byte <= '9') || c == '-' || c == '_' || c == '.' || c == '~' || c == '/') {
      encoded += c;
    } else {
      encoded += '%';
      encoded += kHex[byte >> 4];
      encoded += kHex[byte & 0x0F];
    }
  }
  return encoded;
}

std::string DeletionDate() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return std::string(text, length);
}

struct TrashPlace {
  std::string folder;    // holds files/ and info/
  std::string key_base;  // the Path key is relative to this; empty for absolute keys
};

int EnsureTrashFolders(const std::string& trash) {
  if (const int error = MakeFolders(trash + "/files", 0700)) return error;
  return MakeFolders(trash + "/info", 0700);
}

// The mount point holding the folder: the last ancestor on the same device.
std::string TopFolder(const std::string& folder, dev_t device) {
  fs::path top = folder;
  while (top.has_relative_path()) {
    const fs::path parent = top.parent_path();
    struct stat info {};
    if (stat(parent.c_str(), &info) != 0 || info.st_dev != device) break;
    top = parent;
  }
  return top.string();
}

// The trash for files on the device: the home trash when it lives there, otherwise
// $topdir/.Trash-$uid. Moving across devices would mean copying, which the Trash does not do.
std::optional<TrashPlace> FindTrash(const std::string& folder, dev_t device, std::string& error) {
  if (auto data_home = XdgFolder({}, "XDG_DATA_HOME", ".local/share")) {
    const std::string home_trash = *data_home + "/Trash";
    struct stat info {};
    if (EnsureTrashFolders(home_trash) == 0 && stat(home_trash.c_str(), &info) == 0 &&
        info.st_dev == device) {
      return TrashPlace{home_trash, {}};
    }
  }
  const std::string top = TopFolder(folder, device);
  const std::string trash =
      (top == "/" ? std::string() : top) + "/.Trash-" + std::to_string(getuid());
  if (mkdir(trash.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "no trash on its device (" + ErrnoText(errno) + ")";
    return std::nullopt;
  }
  // Someone else's folder or a link planted there must not receive our files.
  struct stat info {};
  if (lstat(trash.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != getuid() ||
      info.st_dev != device) {
    error = "the trash folder " + Quoted(trash) + " is not usable";
    return std::nullopt;
  }
  if (const int failure = EnsureTrashFolders(trash)) {
    error = ErrnoText(failure);
    return std::nullopt;
  }
  return TrashPlace{trash, top};
}

// The n-th name tried for a trashed file: "name.ext", "name.2.ext", "name.3.ext", ...
std::string TrashName(const fs::path& name, int attempt) {
  if (attempt == 1) return name.string();
  return name.stem().string() + "." + std::to_string(attempt) + name.extension().string();
}

// Moves without replacing an existing entry where the file system allows it.
int MoveNoReplace(const std::string& from, const std::string& to) {
  if (renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return errno;
  return rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

FileServiceError MoveToTrash(const std::string& path) {
  const auto fail = [&path](const std::string& reason) -> FileServiceError {
    return "Cannot move " + Quoted(path) + " to the Trash: " + reason;
  };
  struct stat entry {};
  if (lstat(path.c_str(), &entry) != 0) return fail(ErrnoText(errno));

  // The absolute path through the real parent folder; the entry itself is not resolved, so a
  // link stays a link.
  fs::path given = path;
  if (!given.has_filename()) given = given.parent_path();
  const fs::path name = given.filename();
  if (name.empty() || name == "." || name == "..") return fail("not a file name");
  const fs::path parent = given.has_parent_path() ? given.parent_path() : fs::path(".");
  char resolved[PATH_MAX];
  if (realpath(parent.c_str(), resolved) == nullptr) return fail(ErrnoText(errno));
  const std::string folder = resolved;
  const std::string absolute = (folder == "/" ? std::string() : folder) + "/" + name.string();
  struct stat folder_info {};
  if (stat(folder.c_str(), &folder_info) != 0) return fail(ErrnoText(errno));

  std::string reason;
  const auto trash = FindTrash(folder, folder_info.st_dev, reason);
  if (!trash) return fail(reason);
  std::string key = absolute;
  if (!trash->key_base.empty() && trash->key_base != "/") {
    key = absolute.substr(trash->key_base.size() + 1);
  }
  const std::string info_text =
      "[Trash Info]\nPath=" + EncodePathForTrash(key) + "\nDeletionDate=" + DeletionDate() + "\n";

  constexpr int kMaxAttempts = 10000;
  for (int attempt = 1; attempt <= kMaxAttempts; ++attempt) {
    const std::string trashed = TrashName(name, attempt);
    const std::string file_path = trash->folder + "/files/" + trashed;
    const std::string info_path = trash->folder + "/info/" + trashed + ".trashinfo";
    struct stat existing {};
    if (lstat(file_path.c_str(), &existing) == 0) continue;
    // The info file claims the name: whoever creates it first owns it.
    const int fd =
        open(info_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(ErrnoText(errno));
    }
    const bool written = WriteAll(fd, info_text);
    const int write_error = errno;
    if (close(fd) != 0 || !written) {
      unlink(info_path.c_str());
      return fail(ErrnoText(written ? EIO : write_error));
    }
    const int moved = MoveNoReplace(absolute, file_path);
    if (moved == 0) return std::nullopt;
    unlink(info_path.c_str());
    if (moved != EEXIST) return fail(ErrnoText(moved));
  }
  return fail("no free name in the Trash");
}

}  // namespace

FileServiceError DeleteToRecycleBin(const std::string& path, bool showProgress, bool toRecycleBin) {
  static_cast<void>(showProgress);
  if (toRecycleBin) return MoveToTrash(path);
  if (unlink(path.c_str()) != 0) return "Cannot delete " + Quoted(path) + ": " + ErrnoText(errno);
  return std::nullopt;
}

FileServiceError ConfirmDeleteFile(MessagePresenter& presenter, const std::string& path,
                                   bool showProgress, bool moveToBin) {
  MessageRequest question{"Delete file " + PrintableText(path) + "?",
                          std::string(MessageText(MsgCaptionActionRequest)), MessageIcon::Question,
                          MessageButtons::YesNo};
  question.deletes = path;
  const MessageAnswer answer = presenter.Ask(question);
  if (answer != MessageAnswer::Yes) return std::nullopt;
  return DeleteToRecycleBin(path, showProgress, moveToBin);
}

}  // namespace kelvane
