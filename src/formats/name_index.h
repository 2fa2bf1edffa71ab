#pragma once
// Names in the order they were first added, each found again by hash: the files of a set are
// looked up in constant time, so a set of a million files costs a million steps, not a million
// squared. Small on purpose: the self-joining stub carries it.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kelvane {

class NameIndex {
 public:
  static constexpr std::uint32_t kNone = 0xFFFFFFFFu;

  // The position of `name`, or kNone.
  std::uint32_t Find(std::string_view name) const;
  // The position of `name`, which is added at the end when it is new.
  std::uint32_t Add(std::string_view name);
  std::size_t Size() const { return names_.size(); }
  const std::string& Name(std::uint32_t position) const { return names_[position]; }

 private:
  // The slot that holds `name`, or the free slot where it would go.
  std::size_t Slot(std::string_view name) const;

  std::vector<std::string> names_;
  std::vector<std::uint32_t> slots_;  // positions or kNone; a power of two, at most half full
};

}  // namespace kelvane
