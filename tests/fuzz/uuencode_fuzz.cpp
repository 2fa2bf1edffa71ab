// Encodes arbitrary bytes under an arbitrary job, from a source that hands them out in pieces of
// arbitrary size, then checks that a plain uudecode gives the bytes back, that the text is lines
// of the alphabet only, and that a refused job wrote nothing.

#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "formats/uuencode.h"

namespace {

using kelvane::File;
using kelvane::MemoryFile;
using kelvane::UUEncodeError;
using kelvane::UUEncodeJob;

// __builtin_trap stops the run even in builds that compile out assertions, so each failed check is
// recorded as a crash.
void Check(bool condition) {
  if (!condition) __builtin_trap();
}

// Returns at most `piece` bytes a read, so that lines straddle reads anywhere.
class PieceFile final : public File {
 public:
  PieceFile(std::vector<std::uint8_t> bytes, std::int64_t piece)
      : file_(std::move(bytes)), piece_(piece) {}
  // Each request is capped at piece_ bytes. With a piece of 7, a request for 4096 returns at most
  // 7, which splits the input across many reads.
  std::int64_t Read(void* buffer, std::int64_t size) override {
    return file_.Read(buffer, std::min(size, piece_));
  }
  // Any write fails with -1, so the source can only be read.
  std::int64_t Write(const void*, std::int64_t) override { return -1; }
  bool Seek(std::int64_t position) override { return file_.Seek(position); }
  std::int64_t Position() const override { return file_.Position(); }
  std::int64_t Size() const override { return file_.Size(); }

 private:
  MemoryFile file_;
  std::int64_t piece_;
};

bool HasControl(std::string_view text) {
  return std::any_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == '\x7F'; });
}

// Lines are split on CRLF only, and a lone LF stays inside a line. Text that ends in CRLF yields a
// final empty element: "a\r\nb\r\n" gives "a", "b", "".
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find("\r\n", start)) != std::string_view::npos;
       start = end + 2) {
    lines.push_back(text.substr(start, end - start));
  }
  lines.push_back(text.substr(start));  // what follows the last line end
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  FuzzedDataProvider provider(data, size);
  UUEncodeJob job;
  job.restoreName = provider.ConsumeRandomLengthString(40);
  job.outputName = provider.ConsumeRandomLengthString(40);
  job.nextPartName = provider.ConsumeRandomLengthString(40);
  job.partNumber = provider.ConsumeIntegralInRange(-1, 1000);
  job.multiPart = provider.ConsumeBool();
  job.lastPart = provider.ConsumeBool();
  // The piece is at least 1, so each Read that has bytes left returns some of them.
  const auto piece = provider.ConsumeIntegralInRange<std::int64_t>(1, 70000);
  const std::vector<std::uint8_t> bytes = provider.ConsumeRemainingBytes<std::uint8_t>();

  PieceFile source(bytes, piece);
  MemoryFile output;
  const UUEncodeError error = UUEncode(source, output, job);
  const std::string_view text(reinterpret_cast<const char*>(output.Bytes().data()),
                              output.Bytes().size());
  // A refused job must report Other and leave the output empty.
  if (error != UUEncodeError::None) {
    Check(error == UUEncodeError::Other && text.empty());
    return 0;
  }

  const std::vector<std::string_view> lines = Lines(text);
  // A continuation part (multi-part with part number above 1) has one header line, "begin part
  // ...". Any other job has four header lines, the last starting "begin 644 ". Either way, i ends
  // up indexing the first data line.
  const bool continuation = job.multiPart && job.partNumber > 1;
  std::size_t i = continuation ? 1 : 4;
  Check(lines.size() > i);
  Check(lines[i - 1].starts_with(continuation ? "begin part " : "begin 644 "));
  for (std::size_t k = 0; k < i; ++k) Check(!HasControl(lines[k]));

  std::vector<std::uint8_t> decoded;
  // Data lines run until an empty line or a lone "`" line.
  for (; i < lines.size() && !lines[i].empty() && lines[i] != "`"; ++i) {
    const std::string_view line = lines[i];
    for (const char c : line) Check(c >= '!' && c <= '`');
    // Each character stands for six bits: its code minus 32, masked to 63. So '`' (96) gives 64 &
    // 63 = 0, just as a space would.
    const auto value = [](char c) { return static_cast<unsigned>(c - 32) & 63u; };
    const unsigned count = value(line[0]);
    // The first character gives the byte count, and each started group of 3 bytes takes 4
    // characters. For example, 45 bytes need 1 + 15·4 = 61 characters, and 1 byte needs 5.
    Check(count >= 1 && count <= 45 && line.size() == 1 + (count + 2) / 3 * 4);
    for (unsigned n = 0; n < count; n += 3) {
      const char* group = line.data() + 1 + n / 3 * 4;
      // Four six-bit values make 24 bits, and byte k is bits >> (16 − 8k). The inner loop stops at
      // count, so padding in the last group is dropped.
      const unsigned bits =
          value(group[0]) << 18 | value(group[1]) << 12 | value(group[2]) << 6 | value(group[3]);
      for (unsigned k = 0; k < 3 && n + k < count; ++k) {
        decoded.push_back(static_cast<std::uint8_t>(bits >> (16 - 8 * k)));
      }
    }
  }
  Check(decoded == bytes);

  // What is left is the ending.
  Check(i < lines.size());
  std::vector<std::string_view> ending(lines.begin() + static_cast<std::ptrdiff_t>(i), lines.end());
  // The last element of each ending is what follows the last CRLF. A last part ends with a CRLF
  // after "\x1A", giving a trailing "". The other two endings stop right after "\x1A", with no
  // CRLF.
  if (job.lastPart) {
    Check(ending == std::vector<std::string_view>{"`", "end", "\x1A", ""});
  } else if (job.multiPart) {
    Check(ending.size() == 3 && ending[0].empty() && ending[1].starts_with("include ") &&
          !HasControl(ending[1]) && ending[2] == "\x1A");
  } else {
    Check(ending == std::vector<std::string_view>{"", "\x1A"});
  }
  return 0;
}
