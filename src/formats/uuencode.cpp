#include "formats/uuencode.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <new>

#include "formats/volume_names.h"

namespace kelvane {
namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
constexpr std::size_t kOutputBuffer = 256 * 1024;
constexpr std::size_t kLineBytes = 45;
constexpr std::size_t kLineChars = 1 + kLineBytes / 3 * 4 + 2;  // length char, groups, CR LF

// Value 0 is the backquote rather than the blank, so that no line ends in blanks that mail
// gateways strip.
constexpr char Alphabet(unsigned value) { return value == 0 ? '`' : static_cast<char>(32 + value); }

// The two characters of every 12-bit half of a group: one lookup per half instead of per six bits.
constexpr std::array<char, 2 * 4096> MakePairs() {
  std::array<char, 2 * 4096> pairs{};
  for (unsigned v = 0; v < 4096; ++v) {
    pairs[2 * v] = Alphabet(v >> 6);
    pairs[2 * v + 1] = Alphabet(v & 63u);
  }
  return pairs;
}
constexpr std::array<char, 2 * 4096> kPairs = MakePairs();

char* EncodeGroup(std::uint8_t b0, std::uint8_t b1, std::uint8_t b2, char* out) {
  const unsigned v = (unsigned{b0} << 16) | (unsigned{b1} << 8) | unsigned{b2};
  std::memcpy(out, &kPairs[2 * (v >> 12)], 2);
  std::memcpy(out + 2, &kPairs[2 * (v & 0xFFFu)], 2);
  return out + 4;
}

// Writes one data line of `count` (1..45) bytes; returns the end of what was written.
char* EncodeLine(const std::uint8_t* data, std::size_t count, char* out) {
  *out++ = Alphabet(static_cast<unsigned>(count));
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) out = EncodeGroup(data[i], data[i + 1], data[i + 2], out);
  if (i < count) {
    // The last group is filled up with zero bytes.
    const std::uint8_t b1 = i + 1 < count ? data[i + 1] : 0;
    out = EncodeGroup(data[i], b1, 0, out);
  }
  *out++ = '\r';
  *out++ = '\n';
  return out;
}

bool HasControlCharacter(std::string_view name) {
  return std::any_of(name.begin(), name.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte < 0x20 || byte == 0x7F;
  });
}

// Collects output and hands it to the file in chunks of the buffer's size.
class Output {
 public:
  Output(File& file, char* buffer) : file_(file), buffer_(buffer) {}

  // Room for `size` (at most the buffer's size) contiguous bytes; null after a failed write.
  char* Reserve(std::size_t size) {
    if (kOutputBuffer - used_ < size && !Flush()) return nullptr;
    return buffer_ + used_;
  }
  void Commit(char* end) { used_ = static_cast<std::size_t>(end - buffer_); }

  bool Append(std::string_view text) {
    while (!text.empty()) {
      if (used_ == kOutputBuffer && !Flush()) return false;
      const std::size_t count = std::min(text.size(), kOutputBuffer - used_);
      std::memcpy(buffer_ + used_, text.data(), count);
      used_ += count;
      text.remove_prefix(count);
    }
    return true;
  }

  bool Flush() {
    if (used_ == 0) return true;
    const bool written = WriteFully(file_, buffer_, static_cast<std::int64_t>(used_));
    used_ = 0;
    return written;
  }

 private:
  File& file_;
  char* buffer_;
  std::size_t used_ = 0;
};

std::string Header(const UUEncodeJob& job) {
  if (job.multiPart && job.partNumber > 1) {
    return "begin part " + std::to_string(job.partNumber) + " " +
           std::string(NamePart(job.outputName)) + "\r\n";
  }
  std::string header = "table\r\n";
  for (unsigned v = 0; v < 32; ++v) header += Alphabet(v);
  header += "\r\n";
  for (unsigned v = 32; v < 64; ++v) header += Alphabet(v);
  header += "\r\nbegin 644 ";
  header += NamePart(job.restoreName);
  header += "\r\n";
  return header;
}

std::string Ending(const UUEncodeJob& job) {
  if (job.lastPart) return "`\r\nend\r\n\x1A\r\n";
  std::string ending = "\r\n";
  if (job.multiPart) {
    ending += "include ";
    ending += NamePart(job.nextPartName);
    ending += "\r\n";
  }
  ending += '\x1A';
  return ending;
}

}  // namespace

UUEncodeError UUEncode(File& source, File& output, const UUEncodeJob& job) {
  if (job.partNumber < 1) return UUEncodeError::Other;
  const bool continuation = job.multiPart && job.partNumber > 1;
  if (HasControlCharacter(continuation ? NamePart(job.outputName) : NamePart(job.restoreName))) {
    return UUEncodeError::Other;
  }
  if (job.multiPart && !job.lastPart && HasControlCharacter(NamePart(job.nextPartName))) {
    return UUEncodeError::Other;
  }

  // The input keeps the bytes of an unfinished line in front of the next block.
  const std::unique_ptr<std::uint8_t[]> input(new (std::nothrow)
                                                  std::uint8_t[kLineBytes + kReadBlock]);
  const std::unique_ptr<char[]> buffer(new (std::nothrow) char[kOutputBuffer]);
  if (!input || !buffer) return UUEncodeError::Memory;
  Output out(output, buffer.get());

  if (!out.Append(Header(job))) return UUEncodeError::Io;
  std::size_t carried = 0;
  for (;;) {
    const std::int64_t read = source.Read(input.get() + carried, kReadBlock);
    if (read < 0) return UUEncodeError::Io;
    const std::size_t available = carried + static_cast<std::size_t>(read);
    const std::size_t lines = available / kLineBytes;
    const std::uint8_t* data = input.get();
    for (std::size_t line = 0; line < lines; ++line, data += kLineBytes) {
      char* place = out.Reserve(kLineChars);
      if (place == nullptr) return UUEncodeError::Io;
      out.Commit(EncodeLine(data, kLineBytes, place));
    }
    carried = available - lines * kLineBytes;
    std::memmove(input.get(), data, carried);
    if (read == 0) break;
  }
  if (carried > 0) {
    char* place = out.Reserve(kLineChars);
    if (place == nullptr) return UUEncodeError::Io;
    out.Commit(EncodeLine(input.get(), carried, place));
  }
  if (!out.Append(Ending(job)) || !out.Flush()) return UUEncodeError::Io;
  return UUEncodeError::None;
}

std::string_view UUEncodeErrorText(UUEncodeError error) {
  switch (error) {
    case UUEncodeError::None:
      return {};
    case UUEncodeError::Memory:
      return "Memory allocation error. Close all applications and repeat attempt.";
    case UUEncodeError::Io:
      return "File processing error.";
    case UUEncodeError::Other:
      break;
  }
  return "General encoding error. The result may be unpredicable.";
}

std::string UUEPartName(std::string_view setName, int partNumber) {
  const std::string number = std::to_string(partNumber);
  std::string_view base = setName.substr(0, setName.find('.'));
  const std::size_t room = number.size() < 8 ? 8 - number.size() : 0;
  if (base.size() > room) {
    std::size_t cut = room;
    // Back up to the start of the character the cut would split.
    while (cut > 0 && (static_cast<unsigned char>(base[cut]) & 0xC0u) == 0x80u) --cut;
    base = base.substr(0, cut);
  }
  std::string name(base);
  name += number;
  name += ".uue";
  return name;
}

std::int64_t UUECapacity(std::string_view setName, std::int64_t capacity) {
  constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
  const std::int64_t overhead =
      86 + static_cast<std::int64_t>(std::min<std::size_t>(setName.size(), 1u << 30));
  if (capacity < kMin + overhead) return kMin;
  const std::int64_t room = capacity - overhead;
  // room * 45 / 63 = room * 5 / 7. With room = 7q + r (0 <= r < 7) that is 5q + 5r/7, whose
  // fraction rounds to the nearest as (5r + 3) / 7; this never overflows.
  std::int64_t q = room / 7;
  std::int64_t r = room % 7;
  if (r < 0) {
    --q;
    r += 7;
  }
  return 5 * q + (5 * r + 3) / 7 - 63;
}

}  // namespace kelvane
