#pragma once
// The one convention for operations that can fail: a Result<T> holds either the value or the
// message that says why there is none. Build stages report their message through the build's
// Reporter before they return a failure, so that the log and the status line show it where
// the build's order puts it; readers and tools hand the message to their caller.
//
//   Result<Grid> ReadGrid(const std::string& path) {
//     if (...) return Failure("could not open %s", path.c_str());
//     return grid;
//   }
//   Result<Grid> grid = ReadGrid(path);
//   if (!grid) return grid.error();   // passes the message on
//   Use(*grid);
//
// Status is Result<void>: Ok() or a failure.

#include <string>
#include <utility>
#include <variant>

#include "base/format.h"

namespace dunecast {

// A failure: the message of an operation that did not produce its value.
struct Error {
  std::string message;
};

[[gnu::format(printf, 1, 2)]] inline Error Failure(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  Error error{FormatV(format, args)};
  va_end(args);
  return error;
}
inline Error FailureText(std::string message) {
  return Error{std::move(message)};
}

template <typename T>
class [[nodiscard]] Result {
 public:
  Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}      // NOLINT: implicit
  Result(Error error) : state_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T&& operator*() && { return std::move(*this).value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  // Only for a failure.
  const Error& error() const { return std::get<1>(state_); }
  const std::string& message() const { return error().message; }

 private:
  std::variant<T, Error> state_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT: implicit

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }
  const std::string& message() const { return error_.message; }

 private:
  Error error_;
  bool failed_ = false;
};

using Status = Result<void>;
inline Status Ok() {
  return {};
}

}  // namespace dunecast
