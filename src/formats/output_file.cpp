#include "formats/output_file.h"

#if !defined(_WIN32)

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "formats/descriptor_io.h"

namespace kelvane {
namespace {

FileKey KeyOf(const struct stat& info) {
  return {static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
}

std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// The random tail of a temporary name: ten characters of 64, so that nobody can guess the name
// ahead of us and put something there.
std::string RandomTail() {
  unsigned char bytes[10] = {};
  std::size_t got = 0;
  while (got < sizeof bytes) {
    const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  // Without the system's random numbers the time and the address still differ between calls;
  // the exclusive create refuses any collision anyway.
  if (got < sizeof bytes) {
    std::uint64_t mix = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&got)) ^
                        static_cast<std::uint64_t>(getpid()) * 0x9E3779B97F4A7C15u;
    struct timespec now {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    mix ^= static_cast<std::uint64_t>(now.tv_nsec) * 0xBF58476D1CE4E5B9u;
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(byte ^ mix);
      mix = (mix >> 7) | (mix << 57);
    }
  }
  static constexpr char kAlphabet[] =
      "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_-";
  std::string tail;
  for (const unsigned char byte : bytes) tail += kAlphabet[byte & 63u];
  return tail;
}

bool WriteAllBytes(File& file, std::string_view bytes) {
  return WriteFully(file, bytes.data(), static_cast<std::int64_t>(bytes.size()));
}

// Where /proc can name an open descriptor, a file made without a name can be given one.
bool CanLinkDescriptors() { return access("/proc/self/fd", X_OK) == 0; }

}  // namespace

NameState InspectName(const std::string& path) {
  NameState state;
  struct stat info {};
  if (lstat(path.c_str(), &info) != 0) {
    if (errno != ENOENT && errno != ENOTDIR) {
      state.kind = NameState::Kind::kOther;
      state.error = errno;
    }
    return state;
  }
  state.key = KeyOf(info);
  state.mode = static_cast<std::uint32_t>(info.st_mode & 07777);
  state.size = static_cast<std::int64_t>(info.st_size);
  if (S_ISREG(info.st_mode)) {
    state.kind = NameState::Kind::kRegular;
  } else if (S_ISLNK(info.st_mode)) {
    state.kind = NameState::Kind::kLink;
  } else {
    state.kind = NameState::Kind::kOther;
  }
  return state;
}

std::string TemporaryNameBeside(const std::string& path) {
  const std::string folder = FolderOf(path);
  return (folder == "/" ? "" : folder) + "/.kelva-" + RandomTail() + ".tmp";
}

OutputFile::OutputFile(std::string finalPath, int fd, std::string temporary, FileKey key)
    : finalPath_(std::move(finalPath)),
      folder_(FolderOf(finalPath_)),
      fd_(fd),
      temporary_(std::move(temporary)),
      key_(key) {}

std::unique_ptr<OutputFile> OutputFile::Begin(const std::string& finalPath, Options options,
                                              int* error) {
  const auto failed = [error](int code) -> std::unique_ptr<OutputFile> {
    if (error != nullptr) *error = code;
    return nullptr;
  };
  if (finalPath.empty() || finalPath.back() == '/') return failed(EISDIR);
  const std::string folder = FolderOf(finalPath);
  int fd = -1;
  std::string temporary;
#ifdef O_TMPFILE
  // A file without a name: whatever happens to the run, nothing of it is left in the folder.
  if (!options.reopenable && CanLinkDescriptors()) {
    fd = open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0666);
  }
#endif
  if (fd < 0) {
    for (int attempt = 0; fd < 0 && attempt < 100; ++attempt) {
      temporary = TemporaryNameBeside(finalPath);
      fd = open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd < 0 && errno != EEXIST) return failed(errno);
    }
    if (fd < 0) return failed(EEXIST);
  }
  struct stat info {};
  if (fstat(fd, &info) != 0) {
    const int code = errno;
    close(fd);
    if (!temporary.empty()) unlink(temporary.c_str());
    return failed(code);
  }
  return std::unique_ptr<OutputFile>(
      new OutputFile(finalPath, fd, std::move(temporary), KeyOf(info)));
}

OutputFile::~OutputFile() {
  if (!published_) Discard();
  if (fd_ >= 0) close(fd_);
}

bool OutputFile::Succeeded(bool succeeded) {
  if (!succeeded) error_ = errno;
  return succeeded;
}

std::int64_t OutputFile::Read(void* buffer, std::int64_t size) {
  return ReadDescriptor(fd_, buffer, size, error_);
}

std::int64_t OutputFile::Write(const void* buffer, std::int64_t size) {
  return WriteDescriptor(fd_, buffer, size, error_);
}

bool OutputFile::Seek(std::int64_t position) {
  return fd_ >= 0 && position >= 0 && Succeeded(lseek(fd_, position, SEEK_SET) == position);
}

std::int64_t OutputFile::Position() const { return fd_ >= 0 ? lseek(fd_, 0, SEEK_CUR) : -1; }

std::int64_t OutputFile::Size() const {
  struct stat info {};
  return fd_ >= 0 && fstat(fd_, &info) == 0 ? static_cast<std::int64_t>(info.st_size) : -1;
}

bool OutputFile::Flush() { return fd_ >= 0 && Succeeded(fdatasync(fd_) == 0); }

bool OutputFile::DropCachedPages(std::int64_t offset, std::int64_t length) {
  return fd_ >= 0 && posix_fadvise(fd_, offset, length, POSIX_FADV_DONTNEED) == 0;
}

bool OutputFile::Truncate(std::int64_t size) {
  return fd_ >= 0 && Succeeded(ftruncate(fd_, size) == 0);
}

std::uint32_t OutputFile::Mode() const {
  struct stat info {};
  return fd_ >= 0 && fstat(fd_, &info) == 0 ? static_cast<std::uint32_t>(info.st_mode & 07777) : 0;
}

bool OutputFile::Park() {
  // A file without a name cannot be opened again until it is published; once it is, its
  // descriptor has no more work.
  if (temporary_.empty() && !published_) return false;
  if (fd_ >= 0 && close(fd_) != 0) error_ = errno;
  fd_ = -1;
  return true;
}

bool OutputFile::Resume() {
  if (fd_ >= 0) return true;
  if (temporary_.empty()) return false;
  const int fd = open(temporary_.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Succeeded(false);
  struct stat info {};
  // Somebody may have put another file under the temporary name meanwhile: that one is not ours.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !(KeyOf(info) == key_)) {
    close(fd);
    error_ = EEXIST;
    return false;
  }
  fd_ = fd;
  return true;
}

OutputResult OutputFile::Fail(int error) {
  error_ = error;
  return OutputResult::kFailed;
}

// Gives a file without a name the name `name`, which must be free.
OutputResult OutputFile::LinkUnderName(const std::string& name) {
  const std::string self = "/proc/self/fd/" + std::to_string(fd_);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, name.c_str(), AT_SYMLINK_FOLLOW) == 0) {
    return OutputResult::kOk;
  }
  if (errno == EEXIST) return OutputResult::kTaken;
  return Fail(errno);
}

void OutputFile::SyncFolder() {
  const int folder = open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return;
  fsync(folder);
  close(folder);
}

OutputResult OutputFile::PublishNew(bool flush) {
  if (temporary_.empty()) {
    const OutputResult linked = LinkUnderName(finalPath_);
    if (linked == OutputResult::kOk && flush) SyncFolder();
    return linked;
  }
  if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_NOREPLACE) ==
      0) {
    if (flush) SyncFolder();
    return OutputResult::kOk;
  }
  if (errno == EEXIST) return OutputResult::kTaken;
  if (errno != EINVAL && errno != ENOSYS) return Fail(errno);
  // The file system cannot rename without replacing: a hard link takes a name only when it is
  // free, and the temporary name goes after it.
  if (link(temporary_.c_str(), finalPath_.c_str()) == 0) {
    unlink(temporary_.c_str());
    if (flush) SyncFolder();
    return OutputResult::kOk;
  }
  if (errno == EEXIST) return OutputResult::kTaken;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return Fail(errno);
  // No hard links either (FAT on a removable disk): the name is looked at just before the rename.
  // Such a disk is written by one run at a time.
  if (InspectName(finalPath_).kind != NameState::Kind::kFree) return OutputResult::kTaken;
  if (rename(temporary_.c_str(), finalPath_.c_str()) != 0) return Fail(errno);
  if (flush) SyncFolder();
  return OutputResult::kOk;
}

OutputResult OutputFile::PublishReplacing(const FileKey& replacing, bool flush) {
  // A file without a name gets a temporary one first: only names can be exchanged.
  if (temporary_.empty()) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string name = TemporaryNameBeside(finalPath_);
      const OutputResult linked = LinkUnderName(name);
      if (linked == OutputResult::kTaken) continue;
      if (linked != OutputResult::kOk) return linked;
      temporary_ = name;
      break;
    }
    if (temporary_.empty()) return Fail(EEXIST);
  }
  // The new file and the old one swap names in one step; the old one, now under the temporary
  // name, must be the file agreed on. If another run replaced it meanwhile, the swap is undone.
  if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_EXCHANGE) == 0) {
    struct stat swapped {};
    const bool agreed = lstat(temporary_.c_str(), &swapped) == 0 && KeyOf(swapped) == replacing;
    if (!agreed) {
      if (renameat2(AT_FDCWD, temporary_.c_str(), AT_FDCWD, finalPath_.c_str(), RENAME_EXCHANGE) !=
          0) {
        // Cannot be put back: the other file keeps the temporary name, ours the final one.
        return Fail(errno);
      }
      return OutputResult::kChanged;
    }
    unlink(temporary_.c_str());
    if (flush) SyncFolder();
    return OutputResult::kOk;
  }
  if (errno == ENOENT) {
    // Nothing at the final name any more: the file agreed on is gone.
    return OutputResult::kChanged;
  }
  if (errno != EINVAL && errno != ENOSYS) return Fail(errno);
  // The file system cannot exchange names: the name is looked at just before the rename.
  const NameState now = InspectName(finalPath_);
  if (now.kind == NameState::Kind::kFree || !(now.key == replacing)) return OutputResult::kChanged;
  if (now.kind == NameState::Kind::kOther) return OutputResult::kNotRegular;
  if (rename(temporary_.c_str(), finalPath_.c_str()) != 0) return Fail(errno);
  if (flush) SyncFolder();
  return OutputResult::kOk;
}

OutputResult OutputFile::Publish(const PublishRule& rule) {
  if (published_) return OutputResult::kOk;
  if (fd_ < 0 && !Resume()) return OutputResult::kFailed;
  const NameState existing = InspectName(finalPath_);
  if (existing.kind == NameState::Kind::kOther) {
    error_ = existing.error;
    return OutputResult::kNotRegular;
  }
  if (existing.kind != NameState::Kind::kFree && !rule.replacing) return OutputResult::kTaken;
  if (rule.replacing && existing.kind != NameState::Kind::kFree &&
      !(existing.key == *rule.replacing)) {
    return OutputResult::kChanged;
  }
  std::optional<std::uint32_t> mode = rule.mode;
  if (!mode && rule.replacing && existing.kind == NameState::Kind::kRegular) mode = existing.mode;
  if (mode && fchmod(fd_, *mode & 07777) != 0) return Fail(errno);
  if (rule.flush && fdatasync(fd_) != 0) return Fail(errno);

  const OutputResult result = rule.replacing && existing.kind != NameState::Kind::kFree
                                  ? PublishReplacing(*rule.replacing, rule.flush)
                                  : PublishNew(rule.flush);
  if (result == OutputResult::kOk) {
    published_ = true;
    temporary_.clear();
  }
  return result;
}

void OutputFile::Discard() {
  if (published_) return;
  if (!temporary_.empty()) {
    // Only our own file goes: the temporary name may hold something else by now.
    struct stat info {};
    if (lstat(temporary_.c_str(), &info) == 0 && KeyOf(info) == key_) unlink(temporary_.c_str());
    temporary_.clear();
  }
  if (fd_ >= 0) {
    close(fd_);
    fd_ = -1;
  }
}

OutputResult WriteWholeFile(const std::string& path, std::string_view bytes,
                            const PublishRule& rule, int* error) {
  int code = 0;
  const std::unique_ptr<OutputFile> file = OutputFile::Begin(path, {}, &code);
  OutputResult result = OutputResult::kFailed;
  if (file) {
    result = WriteAllBytes(*file, bytes) ? file->Publish(rule) : OutputResult::kFailed;
    code = file->LastError();
  }
  if (error != nullptr) *error = result == OutputResult::kOk ? 0 : code;
  return result;
}

OutputResult WriteConfigFile(const std::string& path, std::string_view bytes,
                             std::optional<std::uint32_t> mode, int* error) {
  std::string target = path;
  NameState state = InspectName(path);
  if (state.kind == NameState::Kind::kLink) {
    // Followed only to a regular file of the user's own; the new file replaces that target.
    char resolved[4096];
    const ssize_t length = readlink(path.c_str(), resolved, sizeof resolved - 1);
    struct stat info {};
    if (length <= 0 || stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode) ||
        info.st_uid != geteuid()) {
      return OutputResult::kNotRegular;
    }
    resolved[length] = '\0';
    target = resolved;
    if (target.front() != '/') target = FolderOf(path) + "/" + target;
    state = InspectName(target);
    if (state.kind != NameState::Kind::kRegular) return OutputResult::kNotRegular;
  }
  if (state.kind == NameState::Kind::kOther) return OutputResult::kNotRegular;
  PublishRule rule;
  rule.flush = true;
  rule.mode = mode;
  if (state.kind == NameState::Kind::kRegular) rule.replacing = state.key;
  return WriteWholeFile(target, bytes, rule, error);
}

}  // namespace kelvane

#endif
