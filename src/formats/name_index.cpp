/*
 * Maps each name to the position at which it was first added. Add keeps the slot table at most
 * half full by rebuilding it from names_ when it grows. Slot probes linearly from the hash to the
 * name or to a free slot, and Find reads that same probe. Example: with 8 names in 16 slots, the
 * 9th name gives 18 > 16, so the table becomes 32 slots.
 */
#include "formats/name_index.h"

namespace kelvane {
namespace {

// FNV-1a: every byte counts, and the names of one set differ in few of them.
std::uint64_t Hash(std::string_view name) {
  std::uint64_t hash = 0xCBF29CE484222325u;
  for (const char c : name) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3u;
  return hash;
}

}  // namespace

std::size_t NameIndex::Slot(std::string_view name) const {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = static_cast<std::size_t>(Hash(name)) & mask;
  while (slots_[slot] != kNone && names_[slots_[slot]] != name) slot = (slot + 1) & mask;
  return slot;
}

std::uint32_t NameIndex::Find(std::string_view name) const {
  return slots_.empty() ? kNone : slots_[Slot(name)];
}

std::uint32_t NameIndex::Add(std::string_view name) {
  if ((names_.size() + 1) * 2 > slots_.size()) {
    slots_.assign(slots_.empty() ? 16 : slots_.size() * 2, kNone);
    for (std::uint32_t position = 0; position < names_.size(); ++position) {
      slots_[Slot(names_[position])] = position;
    }
  }
  const std::size_t slot = Slot(name);
  if (slots_[slot] == kNone) {
    slots_[slot] = static_cast<std::uint32_t>(names_.size());
    names_.emplace_back(name);
  }
  return slots_[slot];
}

}  // namespace kelvane
