#pragma once
// How the workers say that something went wrong: as a value the caller must look at, never as an
// exception or as a text that means failure when it is not empty. A failure is what the user is
// told: a message made from the message table, shown in a box with its caption, and what it was
// about (a file, the system's reason) apart from it.
//
//   Status Write(...);                        // Ok(), or Why() it failed
//   if (const Status written = Write(...); !written.Ok()) return written;
//   Result<std::uint32_t> crc = Crc(...);     // Value(), or Why() there is none

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "shell/desktop_files.h"
#include "shell/message_texts.h"

namespace kelvane {

struct Failure {
  std::string text;         // the message, from the message table
  std::string detail = {};  // which file, the system's reason; may be empty
  int caption = MsgCaptionError;
};

// Success, or the failure that stopped the work.
class [[nodiscard]] Status {
 public:
  Status() = default;
  // A failure is a status: `return Failure{...};` where a Status is returned.
  Status(Failure failure) : failure_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool Ok() const { return !failure_.has_value(); }
  const Failure& Why() const { return *failure_; }

 private:
  std::optional<Failure> failure_;
};

// A value, or the failure that stopped its making.
template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : value_(std::move(value)) {}            // NOLINT(google-explicit-constructor)
  Result(Failure failure) : value_(std::move(failure)) {}  // NOLINT(google-explicit-constructor)

  bool Ok() const { return std::holds_alternative<T>(value_); }
  const T& Value() const { return std::get<T>(value_); }
  T& Value() { return std::get<T>(value_); }
  const Failure& Why() const { return std::get<Failure>(value_); }

 private:
  std::variant<T, Failure> value_;
};

// A shell service's answer as a status: the service's own explanation becomes the failure's text.
inline Status StatusOf(const FileServiceError& error, int caption = MsgCaptionError) {
  if (!error) return {};
  return Failure{*error, {}, caption};
}

}  // namespace kelvane
