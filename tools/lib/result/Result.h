// SPDX-License-Identifier: BSD-2-Clause
// How the tools' libraries fail: every reader, decoder and parser of what a user gives (a file,
// a stream, an option's value) returns a Result, which holds either the value or the Failure
// that says why there is none, in words a message can show as they stand. Nothing a user's
// input reaches throws; a caller tests the Result before it takes the value.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace result {

struct Failure {
  std::string Reason; // the whole reason, as a message shows it
  // Where it went wrong, when the reason is about one place: the offset in the bytes read,
  // or the path of the file.
  std::optional<uint64_t> Offset;
  std::string Path;
  // Refused for a limit the caller set (a budget of bytes or depth), not for what the input
  // holds: a caller may report the limit rather than damage.
  bool OverLimit = false;
};

// A Failure with only its reason.
inline Failure Fail(std::string Reason) {
  return {std::move(Reason), std::nullopt, {}};
}

template <typename T>
class [[nodiscard]] Result {
public:
  Result(T Value) : Value_(std::move(Value)) {}
  Result(Failure Why) : Why_(std::move(Why)) {}

  bool Ok() const { return Value_.has_value(); }
  explicit operator bool() const { return Ok(); }

  // The value; only of a Result that is Ok.
  const T &Value() const & { return *Value_; }
  T &Value() & { return *Value_; }
  T &&Value() && { return std::move(*Value_); }
  const T &operator*() const & { return *Value_; }
  T &operator*() & { return *Value_; }
  const T *operator->() const { return &*Value_; }
  T *operator->() { return &*Value_; }

  // Why there is no value; empty in a Result that is Ok.
  const Failure &Why() const { return Why_; }
  const std::string &Reason() const { return Why_.Reason; }

private:
  std::optional<T> Value_;
  Failure Why_;
};

// The Result of work that gives nothing back but can fail, such as a write.
template <>
class [[nodiscard]] Result<void> {
public:
  Result() = default;
  Result(Failure Why) : Failed_(true), Why_(std::move(Why)) {}

  bool Ok() const { return !Failed_; }
  explicit operator bool() const { return Ok(); }
  const Failure &Why() const { return Why_; }
  const std::string &Reason() const { return Why_.Reason; }

private:
  bool Failed_ = false;
  Failure Why_;
};

} // namespace result
