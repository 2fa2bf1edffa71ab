#include "combine/repair_journal.h"

#include <algorithm>
#include <cstring>
#include <utility>
#include <vector>

#include "formats/coding.h"
#include "formats/printable_text.h"
#include "formats/volume_names.h"

namespace kelvane {
namespace {

constexpr char kMagic[] = "KELVAUNDO1\n";
constexpr std::int64_t kMagicSize = sizeof kMagic - 1;
constexpr std::int64_t kHeaderSize = kMagicSize + 3 * 8;
constexpr std::int64_t kChunk = std::int64_t{1} << 20;

struct Header {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::int64_t size = 0;
};

struct Entry {
  std::int64_t offset = 0;
  std::int64_t length = 0;
  std::int64_t bytesAt = 0;  // where its old bytes lie in the journal
};

bool WriteNumber(File& file, std::uint64_t value) {
  std::uint8_t bytes[8];
  EncodeLittleEndian(bytes, value);
  return WriteFully(file, bytes, 8);
}

bool ReadNumber(File& file, std::uint64_t& value) {
  std::uint8_t bytes[8];
  if (!ReadFully(file, bytes, 8)) return false;
  value = DecodeLittleEndian<std::uint64_t>(bytes);
  return true;
}

// The header and the whole entries of a journal; false when it is no journal of ours.
bool ReadJournal(File& journal, Header& header, std::vector<Entry>& entries) {
  char magic[kMagicSize];
  std::uint64_t size = 0;
  if (!journal.Seek(0) || !ReadFully(journal, magic, kMagicSize) ||
      std::memcmp(magic, kMagic, kMagicSize) != 0 || !ReadNumber(journal, header.device) ||
      !ReadNumber(journal, header.inode) || !ReadNumber(journal, size)) {
    return false;
  }
  header.size = static_cast<std::int64_t>(size);
  const std::int64_t end = journal.Size();
  std::int64_t at = kHeaderSize;
  for (;;) {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    if (!ReadNumber(journal, offset) || !ReadNumber(journal, length)) break;
    const auto start = static_cast<std::int64_t>(offset);
    const auto count = static_cast<std::int64_t>(length);
    // Only ranges within the file as it was: anything else is no entry of ours.
    if (start < 0 || count < 0 || start > header.size || count > header.size - start) break;
    at += 16;
    if (count > end - at) break;  // cut short: its patch was never written
    entries.push_back({start, count, at});
    at += count;
    if (!journal.Seek(at)) break;
  }
  return true;
}

// Copies every entry's old bytes back into the target, the last entry first, and cuts the target
// to its size when the repair began.
Status PutBack(File& journal, File& target, const Header& header, const std::vector<Entry>& entries,
               const std::string& path) {
  const Failure failed{"Unable to undo the repair of " + PrintableText(path) + "."};
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(kChunk));
  for (auto entry = entries.rbegin(); entry != entries.rend(); ++entry) {
    for (std::int64_t done = 0; done < entry->length;) {
      const std::int64_t count = std::min(kChunk, entry->length - done);
      if (!journal.Seek(entry->bytesAt + done) || !ReadFully(journal, buffer.data(), count) ||
          !target.Seek(entry->offset + done) || !WriteFully(target, buffer.data(), count)) {
        return failed;
      }
      done += count;
    }
  }
  if (target.Size() > header.size && !target.Truncate(header.size)) return failed;
  if (!target.Flush()) return failed;
  return {};
}

}  // namespace

RepairJournal::~RepairJournal() {
  // A journal left open here belongs to a repair that neither finished nor was undone: it stays
  // for the next run on the target to put back.
}

std::string RepairJournal::PathFor(const std::string& target) {
  return std::string(FolderPart(target)) + "." + std::string(NamePart(target)) + ".kelva-undo";
}

Result<bool> RepairJournal::RollBackLeftover(FileSystem& files, const std::string& target) {
  const std::string path = PathFor(target);
  std::unique_ptr<File> journal = files.Open(path, OpenMode::Read, nullptr);
  if (!journal) return false;
  Header header;
  std::vector<Entry> entries;
  if (!ReadJournal(*journal, header, entries)) {
    // Not ours: it stays, and no journal can be begun under its name.
    return Failure{PrintableText(path) + " is in the way of the repair's undo journal."};
  }
  const FileIdentity now = files.Identify(target);
  journal.reset();
  if (!now.exists || now.device != header.device || now.inode != header.inode) {
    // Made for a file that is no longer there: nothing to put back.
    files.Remove(path);
    return false;
  }
  std::unique_ptr<File> file = files.Open(target, OpenMode::ReadWrite, nullptr);
  journal = files.Open(path, OpenMode::Read, nullptr);
  if (!file || !journal) {
    return Failure{"Unable to undo the interrupted repair of " + PrintableText(target) + "."};
  }
  if (const Status put = PutBack(*journal, *file, header, entries, target); !put.Ok()) {
    return put.Why();
  }
  journal.reset();
  files.Remove(path);
  return true;
}

Status RepairJournal::Begin(const std::string& target, std::int64_t size) {
  target_ = target;
  path_ = PathFor(target);
  std::string reason;
  journal_ = files_.Open(path_, OpenMode::CreateNew, &reason);
  const FileIdentity identity = files_.Identify(target);
  const Failure failed{"Unable to write the undo journal " + PrintableText(path_) +
                       (reason.empty() ? std::string(".") : ": " + reason + ".")};
  if (!journal_) return failed;
  const bool written =
      WriteFully(*journal_, kMagic, kMagicSize) && WriteNumber(*journal_, identity.device) &&
      WriteNumber(*journal_, identity.inode) &&
      WriteNumber(*journal_, static_cast<std::uint64_t>(size)) && journal_->Flush();
  if (!written) {
    journal_.reset();
    files_.Remove(path_);
    return failed;
  }
  return {};
}

Status RepairJournal::Keep(File& file, std::int64_t offset, std::int64_t length) {
  const Failure failed{"Unable to write the undo journal " + PrintableText(path_) + "."};
  if (!journal_) return failed;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(std::min(kChunk, length)));
  if (!journal_->Seek(journal_->Size()) ||
      !WriteNumber(*journal_, static_cast<std::uint64_t>(offset)) ||
      !WriteNumber(*journal_, static_cast<std::uint64_t>(length))) {
    return failed;
  }
  for (std::int64_t done = 0; done < length;) {
    const std::int64_t count = std::min(kChunk, length - done);
    if (!file.Seek(offset + done) || !ReadFully(file, buffer.data(), count) ||
        !WriteFully(*journal_, buffer.data(), count)) {
      return failed;
    }
    done += count;
  }
  // On the disk before the patch is: a patch whose old bytes could be lost is never written.
  if (!journal_->Flush() || !file.Seek(offset)) return failed;
  return {};
}

Status RepairJournal::RollBack() {
  if (!journal_) return {};
  Header header;
  std::vector<Entry> entries;
  std::unique_ptr<File> file = files_.Open(target_, OpenMode::ReadWrite, nullptr);
  if (!file || !ReadJournal(*journal_, header, entries)) {
    return Failure{"Unable to undo the repair of " + PrintableText(target_) + "."};
  }
  if (const Status put = PutBack(*journal_, *file, header, entries, target_); !put.Ok()) return put;
  journal_.reset();
  files_.Remove(path_);
  return {};
}

void RepairJournal::Commit() {
  if (!journal_) return;
  journal_.reset();
  files_.Remove(path_);
}

}  // namespace kelvane
