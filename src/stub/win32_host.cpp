/*
 * Puts the stub's system and dialog interfaces onto the Windows wide-character API, with paths
 * held as UTF-8 and widened at each call. Volumes are read through Win32File. Each rebuilt file is
 * written by Win32PendingFile under a temporary name that BeginOutput makes, and Publish then
 * moves it to its final name. Identify and KeyOf give each file a key of volume serial and file
 * index, which Inspect, SameFile and Publish compare, so a name being replaced must still hold the
 * file the user agreed to. The console control handler only sets stopEvent, which StopRequested
 * reports for the run to poll. Win32Dialog shows message boxes and the open-file dialog while
 * standard input is a console, and otherwise falls back to ConsoleDialog.
 */
#include "stub/win32_host.h"

#if defined(_WIN32)

#include <algorithm>

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
// After windows.h:
#include <commdlg.h>
#include <shellapi.h>

#include "shell/path_services.h"
#include "stub/stub_run.h"

namespace kelvane {
namespace {

// Owns the handle and closes it when destroyed. position_ follows the file pointer as Read, Write
// and Seek move it, so Position needs no system call.
class Win32File final : public File {
 public:
  explicit Win32File(HANDLE handle) : handle_(handle) {}
  ~Win32File() override { CloseHandle(handle_); }
  Win32File(const Win32File&) = delete;
  Win32File& operator=(const Win32File&) = delete;

  std::int64_t Read(void* buffer, std::int64_t size) override {
    std::int64_t done = 0;
    auto* bytes = static_cast<char*>(buffer);
    while (done < size) {
      // Each ReadFile asks for at most 1 MiB (1 << 20), because a DWORD count cannot hold every
      // int64 size; a 3 MiB request takes three calls.
      const DWORD want = static_cast<DWORD>(std::min<std::int64_t>(size - done, 1 << 20));
      DWORD got = 0;
      if (!ReadFile(handle_, bytes + done, want, &got, nullptr)) return -1;
      // Zero bytes read means end of file, and the short count is returned: asking for 100 bytes
      // with 40 left gives 40. A failed ReadFile returns -1 even after earlier chunks arrived, and
      // position_ is then left unchanged.
      if (got == 0) break;
      done += got;
    }
    position_ += done;
    return done;
  }
  std::int64_t Write(const void* buffer, std::int64_t size) override {
    std::int64_t done = 0;
    const auto* bytes = static_cast<const char*>(buffer);
    while (done < size) {
      const DWORD want = static_cast<DWORD>(std::min<std::int64_t>(size - done, 1 << 20));
      DWORD put = 0;
      // A WriteFile that puts zero bytes counts as failure, which keeps the loop from spinning
      // forever on a device that accepts nothing.
      if (!WriteFile(handle_, bytes + done, want, &put, nullptr) || put == 0) return -1;
      done += put;
    }
    position_ += done;
    return done;
  }
  bool Seek(std::int64_t position) override {
    LARGE_INTEGER to;
    to.QuadPart = position;
    // The short-circuit refuses a negative position before SetFilePointerEx is called, so the
    // handle's pointer and position_ stay as they were.
    if (position < 0 || !SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN)) return false;
    position_ = position;
    return true;
  }
  std::int64_t Position() const override { return position_; }
  std::int64_t Size() const override {
    LARGE_INTEGER size;
    return GetFileSizeEx(handle_, &size) ? size.QuadPart : -1;
  }
  bool Truncate(std::int64_t size) override {
    LARGE_INTEGER to;
    to.QuadPart = size;
    // SetEndOfFile cuts the file at the current pointer, so the pointer is moved to the new size
    // first. Afterwards it is put back at position_ whatever the outcome, so reads and writes
    // carry on where they were.
    const bool done = SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN) && SetEndOfFile(handle_);
    to.QuadPart = position_;
    SetFilePointerEx(handle_, to, nullptr, FILE_BEGIN);
    return done;
  }

 private:
  HANDLE handle_;
  std::int64_t position_ = 0;
};

// A rebuilt file under a temporary name beside its final one: created new (never over anything),
// put in place by MoveFileExW, which takes only a free name unless the user agreed to replace
// the file there. Between pieces its handle is closed.
class Win32PendingFile final : public PendingFile {
 public:
  // Takes ownership of the open handle of the temporary file; finalPath_ is the UTF-8 name Publish
  // moves it to.
  Win32PendingFile(std::string finalPath, std::wstring temporary, HANDLE handle, FileKey key)
      : finalPath_(std::move(finalPath)), temporary_(std::move(temporary)), key_(key) {
    file_ = std::make_unique<Win32File>(handle);
  }
  ~Win32PendingFile() override { Discard(); }

  std::int64_t Read(void* buffer, std::int64_t size) override {
    return file_ ? file_->Read(buffer, size) : -1;
  }
  std::int64_t Write(const void* buffer, std::int64_t size) override {
    return file_ ? file_->Write(buffer, size) : -1;
  }
  bool Seek(std::int64_t position) override { return file_ && file_->Seek(position); }
  std::int64_t Position() const override { return file_ ? file_->Position() : -1; }
  std::int64_t Size() const override { return file_ ? file_->Size() : -1; }
  bool Truncate(std::int64_t size) override { return file_ && file_->Truncate(size); }
  // Closes the handle between pieces and leaves the temporary file on disk. Until Resume, every
  // read, write or seek returns -1 or false.
  bool Park() override {
    file_.reset();
    return true;
  }
  bool Resume() override {
    if (file_) return true;
    // Reopens the temporary file by name with no sharing. FILE_FLAG_OPEN_REPARSE_POINT opens a
    // link placed at that name as itself rather than following it. The fresh Win32File starts at
    // position 0, and the call fails if the file is gone.
    const HANDLE handle = CreateFileW(temporary_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    file_ = std::make_unique<Win32File>(handle);
    return true;
  }
  OutputResult Publish(const PublishRule& rule) override;
  bool Published() const override { return published_; }
  // Deletes the temporary file only while it is unpublished. Clearing temporary_ makes later
  // calls, the destructor's included, do nothing more.
  void Discard() override {
    file_.reset();
    if (!published_ && !temporary_.empty()) DeleteFileW(temporary_.c_str());
    temporary_.clear();
  }
  FileKey Key() const override { return key_; }
  const std::string& FinalPath() const override { return finalPath_; }

 private:
  std::string finalPath_;
  std::wstring temporary_;
  FileKey key_;
  std::unique_ptr<Win32File> file_;
  bool published_ = false;
};

// Volume serial plus the 64-bit file index, with the high word first: high 1 and low 2 give
// 0x100000002.
FileKey KeyOf(const BY_HANDLE_FILE_INFORMATION& info) {
  return {info.dwVolumeSerialNumber,
          (std::uint64_t{info.nFileIndexHigh} << 32) | info.nFileIndexLow};
}

constexpr const wchar_t* kConsoleTitle = L"Tavik Kelvane 2.03 SFJ Module";

// With MB_ERR_INVALID_CHARS the conversion returns 0 on any invalid sequence. An empty string also
// gives 0, hence the separate empty test.
bool IsValidUtf8(const std::string& text) {
  return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(),
                             static_cast<int>(text.size()), nullptr, 0) > 0 ||
         text.empty();
}

HANDLE Input() { return GetStdHandle(STD_INPUT_HANDLE); }
HANDLE Output() { return GetStdHandle(STD_OUTPUT_HANDLE); }

// GetConsoleMode succeeds only on a console handle, so input or output redirected to a pipe or
// file makes this false.
bool IsConsole(HANDLE handle) {
  DWORD mode = 0;
  return handle != nullptr && handle != INVALID_HANDLE_VALUE && GetConsoleMode(handle, &mode);
}

// `flags` FILE_FLAG_OPEN_REPARSE_POINT looks at a link itself, not at its target.
bool Identify(const std::string& path, BY_HANDLE_FILE_INFORMATION& info, DWORD flags = 0) {
  // Opens with no access rights and full sharing, so it works on files that others hold open.
  // FILE_FLAG_BACKUP_SEMANTICS is required to open folders as well as files.
  const HANDLE handle =
      CreateFileW(WidePath(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return false;
  const bool known = GetFileInformationByHandle(handle, &info);
  CloseHandle(handle);
  return known;
}

// 0 until a console stop arrives, then 2 or 1 as set by OnConsoleStop. The handler runs on its own
// thread, hence volatile and the interlocked write.
volatile LONG stopEvent = 0;

BOOL WINAPI OnConsoleStop(DWORD event) {
  // Ctrl+C and Ctrl+Break stop like SIGINT (2), closing the console like SIGHUP (1).
  InterlockedExchange(&stopEvent, event == CTRL_C_EVENT || event == CTRL_BREAK_EVENT ? 2 : 1);
  // Closing the console ends the process once this returns: the stub gets the time to remove
  // what it had not finished and exits on its own.
  if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
    Sleep(4000);
  }
  // TRUE marks the event as handled, so Ctrl+C does not end the process at once; the run notices
  // stopEvent and stops on its own.
  return TRUE;
}

}  // namespace

// GetTempPathW returns 0 on failure, or more than MAX_PATH when the buffer is too small; both
// cases fall back to C:\.
std::string Win32StubSystem::TempFolder() {
  wchar_t buffer[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
  return length > 0 && length <= MAX_PATH ? Utf8Path(std::wstring_view(buffer, length))
                                          : std::string("C:\\");
}

// A buffer of 32768 wide characters covers extended-length paths. The returned length excludes the
// terminator, so the view holds only the path.
std::string Win32StubSystem::OwnPath() {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), 32768);
  return Utf8Path(std::wstring_view(buffer.data(), length));
}

std::string Win32StubSystem::CurrentFolder() {
  std::wstring buffer(32768, L'\0');
  const DWORD length = GetCurrentDirectoryW(32768, buffer.data());
  return Utf8Path(std::wstring_view(buffer.data(), length));
}

bool Win32StubSystem::ChangeFolder(const std::string& path) {
  return SetCurrentDirectoryW(WidePath(path).c_str());
}

// A name that already exists counts as success, so calling this again for the same folder does no
// harm.
bool Win32StubSystem::CreateFolder(const std::string& path) {
  return CreateDirectoryW(WidePath(path).c_str(), nullptr) ||
         GetLastError() == ERROR_ALREADY_EXISTS;
}

// Matches base.* inside folder, which is joined directly and so must already end with a separator.
// Folders, hidden files and system files are skipped, and bare names come back in the order the
// search gives. No match or an error gives an empty list.
std::vector<std::string> Win32StubSystem::FindVolumes(const std::string& folder,
                                                      const std::string& base) {
  std::vector<std::string> names;
  WIN32_FIND_DATAW found;
  const HANDLE search = FindFirstFileW(WidePath(folder + base + ".*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return names;
  constexpr DWORD kSkipped =
      FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  do {
    if ((found.dwFileAttributes & kSkipped) == 0) names.push_back(Utf8Path(found.cFileName));
  } while (FindNextFileW(search, &found));
  FindClose(search);
  return names;
}

std::unique_ptr<File> Win32StubSystem::OpenVolume(const std::string& path) {
  // Read-only, letting others read or delete the volume but not write to it while it is open. The
  // sequential-scan hint suits reading pieces in order. Returns nullptr when the volume cannot be
  // opened.
  const HANDLE handle =
      CreateFileW(WidePath(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (handle == INVALID_HANDLE_VALUE) return nullptr;
  return std::make_unique<Win32File>(handle);
}

// A second call after a success returns kOk at once. The handle is closed before the move.
OutputResult Win32PendingFile::Publish(const PublishRule& rule) {
  if (published_) return OutputResult::kOk;
  file_.reset();
  const std::wstring target = WidePath(finalPath_);
  DWORD flags = 0;
  // An existing name may be overwritten only with rule.replacing, and only if the name, looked at
  // without following a link, still has the key the user agreed to; a different key gives
  // kChanged. If the name has vanished meanwhile, flags stay 0 and the move takes the free name.
  if (rule.replacing) {
    BY_HANDLE_FILE_INFORMATION info;
    if (Identify(finalPath_, info, FILE_FLAG_OPEN_REPARSE_POINT)) {
      if (!(KeyOf(info) == *rule.replacing)) return OutputResult::kChanged;
      flags = MOVEFILE_REPLACE_EXISTING;
    }
  }
  // Without MOVEFILE_REPLACE_EXISTING the move fails on a name that exists, which is reported as
  // kTaken. Other errors give kFailed and leave the temporary file for Discard to remove.
  if (!MoveFileExW(temporary_.c_str(), target.c_str(), flags)) {
    const DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? OutputResult::kTaken
                                                                       : OutputResult::kFailed;
  }
  published_ = true;
  temporary_.clear();
  return OutputResult::kOk;
}

// The temporary file goes in the final path's folder, so Publish's move stays on one volume. Its
// name comes from the process ID and the performance counter, for example .kelva-1234-987654.tmp.
// On a clash the counter plus attempt gives a new name, up to 100 tries before nullptr; any other
// create error returns nullptr at once.
std::unique_ptr<PendingFile> Win32StubSystem::BeginOutput(const std::string& path) {
  const std::size_t slash = path.find_last_of("\\/");
  const std::string folder = slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
  for (DWORD attempt = 0; attempt < 100; ++attempt) {
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    const std::string temporary = folder + ".kelva-" + std::to_string(GetCurrentProcessId()) + "-" +
                                  std::to_string(now.QuadPart + attempt) + ".tmp";
    const std::wstring wide = WidePath(temporary);
    // CREATE_NEW takes a free name only: nothing that exists is ever written into.
    const HANDLE handle = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
      if (GetLastError() == ERROR_FILE_EXISTS) continue;
      return nullptr;
    }
    BY_HANDLE_FILE_INFORMATION info;
    // The key is read from the handle just created, so Key names this very file.
    GetFileInformationByHandle(handle, &info);
    return std::make_unique<Win32PendingFile>(path, wide, handle, KeyOf(info));
  }
  return nullptr;
}

// Looks at the name itself, not a link's target. A reparse point is kLink, a folder kOther and
// anything else kRegular. A name that cannot be opened leaves NameState at its defaults.
NameState Win32StubSystem::Inspect(const std::string& path) {
  NameState state;
  BY_HANDLE_FILE_INFORMATION info;
  if (!Identify(path, info, FILE_FLAG_OPEN_REPARSE_POINT)) return state;
  state.key = KeyOf(info);
  state.kind = (info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? NameState::Kind::kLink
               : (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0
                   ? NameState::Kind::kOther
                   : NameState::Kind::kRegular;
  return state;
}

// 0 while no stop has arrived; otherwise 2 for Ctrl+C or Ctrl+Break and 1 for close, logoff or
// shutdown, the signal numbers that StubExitSignal adds to 128.
int Win32StubSystem::StopRequested() { return static_cast<int>(stopEvent); }

void CatchConsoleStops() { SetConsoleCtrlHandler(OnConsoleStop, TRUE); }

// Unlike Inspect this follows links, so a link and its target count as the same file. Returns
// false if either path cannot be opened.
bool Win32StubSystem::SameFile(const std::string& a, const std::string& b) {
  BY_HANDLE_FILE_INFORMATION first;
  BY_HANDLE_FILE_INFORMATION second;
  return Identify(a, first) && Identify(b, second) &&
         first.dwVolumeSerialNumber == second.dwVolumeSerialNumber &&
         first.nFileIndexHigh == second.nFileIndexHigh &&
         first.nFileIndexLow == second.nFileIndexLow;
}

// Bytes that are not valid UTF-8 are read as ANSI code-page text and converted, so every result is
// UTF-8.
std::string Win32StubSystem::RecordName(const std::string& name) {
  if (IsValidUtf8(name)) return name;
  const int size = static_cast<int>(name.size());
  std::wstring wide(
      static_cast<std::size_t>(MultiByteToWideChar(CP_ACP, 0, name.data(), size, nullptr, 0)),
      L'\0');
  MultiByteToWideChar(CP_ACP, 0, name.data(), size, wide.data(), static_cast<int>(wide.size()));
  return Utf8Path(wide);
}

std::string Win32StubSystem::DrivePart(const std::string& path) {
  return SystemDiskServices().DrivePart(path);
}

DriveKind Win32StubSystem::DriveKindOf(const std::string& path) {
  return kelvane::DriveKindOf(path);
}

std::int64_t Win32StubSystem::DiskFreeSpace(const std::string& path) {
  return kelvane::DiskFreeSpace(path);
}

std::string Win32StubSystem::LongDisplayName(const std::string& path) {
  return kelvane::LongDisplayName(path);
}

void Win32Dialog::SetUpConsole() {
  SetConsoleTitleW(kConsoleTitle);
  SetConsoleOutputCP(GetOEMCP());
}

// Output to a pipe or file is written as given, except that each \n becomes \r\n: "a\nb" becomes
// "a\r\nb". Adding 2 to at steps past both the inserted \r and the \n.
void Win32Dialog::Write(std::string_view text) {
  const HANDLE output = Output();
  if (IsConsole(output)) {
    // A console shows any text given as UTF-16, whatever its code page.
    const std::wstring wide = WidePath(text);
    DWORD written = 0;
    WriteConsoleW(output, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr);
    return;
  }
  std::string bytes(text);
  std::size_t at = 0;
  while ((at = bytes.find('\n', at)) != std::string::npos) {
    bytes.insert(at, 1, '\r');
    at += 2;
  }
  DWORD written = 0;
  WriteFile(output, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}

// Console input is read as UTF-16 chunks until one ends in a newline, and trailing CR and LF are
// removed. From a pipe, bytes gather in pending_ across calls, so text after the first newline
// waits for the next call. At end of input a last line without a newline is still returned; false
// comes only when nothing is left.
bool Win32Dialog::ReadLine(std::string& line) {
  line.clear();
  const HANDLE input = Input();
  if (IsConsole(input)) {
    wchar_t buffer[1024];
    std::wstring wide;
    for (;;) {
      DWORD got = 0;
      if (!ReadConsoleW(input, buffer, 1024, &got, nullptr) || got == 0) {
        if (wide.empty()) return false;
        break;
      }
      wide.append(buffer, got);
      if (wide.back() == L'\n') break;
    }
    while (!wide.empty() && (wide.back() == L'\n' || wide.back() == L'\r')) wide.pop_back();
    line = Utf8Path(wide);
    return true;
  }
  for (;;) {
    const std::size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      break;
    }
    char buffer[512];
    DWORD got = 0;
    if (!ReadFile(input, buffer, sizeof buffer, &got, nullptr) || got == 0) {
      if (pending_.empty()) return false;
      line.swap(pending_);
      break;
    }
    pending_.append(buffer, got);
  }
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

bool Win32Dialog::Interactive() { return IsConsole(Input()); }

// Message boxes are task-modal and owned by the console window. A box without Yes and No always
// answers Ok, whatever was clicked.
StubAnswer Win32Dialog::Ask(const StubMessage& message) {
  if (!Interactive()) return ConsoleDialog::Ask(message);
  UINT style = MB_TASKMODAL | (message.yesNo ? MB_YESNO : MB_OK);
  style |= message.icon == StubIcon::Error      ? MB_ICONERROR
           : message.icon == StubIcon::Question ? MB_ICONQUESTION
                                                : MB_ICONINFORMATION;
  const int answer = MessageBoxW(GetConsoleWindow(), WidePath(message.text).c_str(),
                                 WidePath(message.caption).c_str(), style);
  if (!message.yesNo) return StubAnswer::Ok;
  return answer == IDYES ? StubAnswer::Yes : StubAnswer::No;
}

bool Win32Dialog::ChooseVolume(std::string& path) {
  if (!Interactive()) return ConsoleDialog::ChooseVolume(path);
  wchar_t name[MAX_PATH] = {};
  OPENFILENAMEW dialog = {};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = GetConsoleWindow();
  dialog.lpstrFilter = L"KELVA volumes (*.s*)\0*.s*\0All files (*.*)\0*.*\0";
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = name;
  dialog.nMaxFile = MAX_PATH;
  dialog.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST;
  // False when the user cancels or the dialog fails. OFN_NOCHANGEDIR keeps browsing from changing
  // the current folder, and the chosen path must fit in MAX_PATH characters.
  if (!GetOpenFileNameW(&dialog)) return false;
  path = Utf8Path(name);
  return true;
}

bool Win32Dialog::HasOwnerWindow() { return Interactive() && GetConsoleWindow() != nullptr; }

bool Win32Dialog::HasProgramFor(const std::string& path) {
  wchar_t program[MAX_PATH] = {};
  const auto result =
      reinterpret_cast<INT_PTR>(FindExecutableW(WidePath(path).c_str(), nullptr, program));
  // FindExecutableW returns a value above 32 only when it found a program for the file.
  return result > 32;
}

void Win32Dialog::OpenWithShell(const std::string& pathOrAddress) {
  ShellExecuteW(GetConsoleWindow(), nullptr, WidePath(pathOrAddress).c_str(), nullptr, nullptr,
                SW_SHOWNORMAL);
}

// The raw command line, not the C runtime's argv: its rules would turn the quoted folder
// "C:\My Files\" into C:\My Files" (the backslash escapes the closing quote).
std::vector<std::string> Win32Arguments() {
  // An empty first argument is treated as none, giving an empty list.
  const std::string argument = FirstArgument(Utf8Path(std::wstring_view(GetCommandLineW())));
  if (argument.empty()) return {};
  return {argument};
}

}  // namespace kelvane

#endif
