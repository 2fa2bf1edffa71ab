// Parity files as a hostile or damaged disk hands them over. A set of three volumes has one
// genuine parity file; each input edits that file (pairs of a position and a byte, then a length
// to cut it to) before a repair in place of the set, whose second volume has a damaged byte.
//
// Invariants: nothing crashes, reads out of bounds or hangs; the volumes that are intact are never
// written to; the damaged one is either left as it is or made exactly what it was; and nothing but
// the set's own files lies in its folder afterwards. (An input that also forged the description's
// CRC-32 to match could claim other checksums; parity files guard against damage, not forgery.)

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "parity/parity_repair.h"
#include "parity/parity_writer.h"
#include "shell/file_system.h"

namespace {

namespace fs = std::filesystem;
using kelvane::ParityRequest;

constexpr std::int64_t kStamp = 0x0000'0D0E'0F10'1112;
constexpr std::size_t kDamagedAt = 70;  // in volume 2: its first block fails its CRC

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

struct Fixture {
  fs::path folder;
  std::vector<fs::path> volumes;
  std::vector<std::string> contents;
  fs::path parityPath;
  std::string genuineParity;
  kelvane::SystemFileSystem files;

  Fixture() {
    std::string pattern = (fs::temp_directory_path() / "kelva-parity-fuzz-XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    folder = pattern;
    std::uint32_t seed = 12345;
    for (const std::size_t size : {std::size_t{70000}, std::size_t{70000}, std::size_t{900}}) {
      std::string bytes(size, '\0');
      for (char& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<char>(seed >> 16);
      }
      volumes.push_back(folder / ("set.s" + std::to_string(volumes.size() + 1)));
      WriteWhole(volumes.back(), bytes);
      contents.push_back(std::move(bytes));
    }
    ParityRequest request;
    for (const fs::path& volume : volumes) request.volumes.push_back(volume.string());
    request.parityPerStripe = 1;
    request.splitStamp = kStamp;
    const kelvane::ParityResult written = kelvane::WriteParity(files, request);
    if (!written.error.empty() || written.files.size() != 1) std::abort();
    parityPath = written.files.front();
    genuineParity = ReadWhole(parityPath);
  }
  ~Fixture() { fs::remove_all(folder); }
};

Fixture& TheFixture() {
  static Fixture fixture;
  return fixture;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Fixture& f = TheFixture();
  // The set as it lies: volume 2 damaged, the parity file edited by the input.
  std::string damaged = f.contents[1];
  damaged[kDamagedAt] = static_cast<char>(damaged[kDamagedAt] ^ 0x5A);
  WriteWhole(f.volumes[0], f.contents[0]);
  WriteWhole(f.volumes[1], damaged);
  WriteWhole(f.volumes[2], f.contents[2]);
  std::string parity = f.genuineParity;
  std::size_t at = 0;
  for (; at + 4 <= size; at += 4) {
    const std::size_t position =
        (std::size_t{data[at]} << 16 | std::size_t{data[at + 1]} << 8 | data[at + 2]) %
        parity.size();
    parity[position] = static_cast<char>(data[at + 3]);
  }
  if (at + 2 <= size) {
    parity.resize(std::min(parity.size(), std::size_t{data[at]} << 8 | data[at + 1]));
  }
  WriteWhole(f.parityPath, parity);

  const kelvane::ParitySet set = kelvane::FindParity(f.files, f.volumes[0].string(), kStamp);
  if (set.Usable()) {
    const kelvane::ParityAssessment assessment = kelvane::AssessSet(f.files, set);
    if (assessment.repairable) {
      kelvane::RebuildVolumes(f.files, set, assessment, assessment.VolumesToRebuild(), {"", true});
    }
  }

  if (ReadWhole(f.volumes[0]) != f.contents[0] || ReadWhole(f.volumes[2]) != f.contents[2]) {
    std::fputs("an intact volume was written to\n", stderr);
    std::abort();
  }
  const std::string second = ReadWhole(f.volumes[1]);
  if (second != damaged && second != f.contents[1]) {
    std::fputs("the damaged volume became other bytes\n", stderr);
    std::abort();
  }
  if (size == 0 && second != f.contents[1]) {  // the genuine parity file repairs it
    std::fputs("the genuine parity did not repair the damaged volume\n", stderr);
    std::abort();
  }
  for (const auto& entry : fs::directory_iterator(f.folder)) {
    const std::string name = entry.path().filename().string();
    if (name != "set.s1" && name != "set.s2" && name != "set.s3" && name != "set.kvpar1") {
      std::fprintf(stderr, "a file the repair left: %s\n", name.c_str());
      std::abort();
    }
  }
  return 0;
}
