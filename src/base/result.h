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
//
// A failure that refuses the build's input is a refusal: it also carries its kind and the
// values in its message, so that what explains it (dunecast check) never reads the message
// text. Each layer declares the kinds it raises beside its code:
//
//   inline constexpr RefusalKind kTargetWidthInvalid{"target-width-invalid",
//                                                    "invalid TotalTargetWidth %d"};
//   return Refusal(kTargetWidthInvalid, spec.TotalTargetWidth);

#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "base/format.h"

namespace dunecast {

// What a refusal is about: a stable id (for scripts and hints) and its message's format, which
// takes only %s, %d and %g (and %%), so that its values read back as they were written.
struct RefusalKind {
  const char* id;
  const char* format;
};

// A failure: the message of an operation that did not produce its value; for a refusal, also
// its kind and the values of its format's conversions, as the message writes them.
struct Error {
  Error() = default;
  explicit Error(std::string text, const RefusalKind* refusal = nullptr,
                 std::vector<std::string> values = {})
      : message(std::move(text)), kind(refusal), fields(std::move(values)) {}

  std::string message;
  const RefusalKind* kind = nullptr;  // null for a failure that is no refusal
  std::vector<std::string> fields;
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

// The refusal of |kind| with these values, its message made of its format.
Error RefusalOf(const RefusalKind& kind, std::vector<std::string> fields);

namespace refusal_detail {

template <typename T>
constexpr char ConversionOf() {
  if constexpr (std::is_same_v<T, int>) return 'd';
  if constexpr (std::is_floating_point_v<T>) return 'g';
  if constexpr (std::is_convertible_v<const T&, std::string_view>) return 's';
  return '?';
}

// Not constexpr: reaching it while checking a kind's format stops the compilation.
void FormatDoesNotTakeTheseValues();

inline std::string FieldText(int value) {
  return Format("%d", value);
}
inline std::string FieldText(double value) {
  return Format("%g", value);
}
inline std::string FieldText(std::string_view text) {
  return std::string(text);
}

// A kind whose format takes exactly |Args|, in order: checked when the program is compiled.
template <typename... Args>
class CheckedKind {
 public:
  consteval CheckedKind(const RefusalKind& kind) : kind_(&kind) {  // NOLINT: implicit
    const char conversions[] = {ConversionOf<Args>()..., '\0'};
    size_t next = 0;
    for (const char* c = kind.format; *c != '\0'; ++c) {
      if (*c != '%') continue;
      if (*++c == '%') continue;
      if (next == sizeof...(Args) || *c != conversions[next]) FormatDoesNotTakeTheseValues();
      ++next;
    }
    if (next != sizeof...(Args)) FormatDoesNotTakeTheseValues();
  }
  const RefusalKind& kind() const { return *kind_; }

 private:
  const RefusalKind* kind_;
};

}  // namespace refusal_detail

// The refusal of |kind| with |values|: whole numbers for %d, reals for %g, text for %s.
template <typename... Args>
Error Refusal(refusal_detail::CheckedKind<std::decay_t<Args>...> kind, const Args&... values) {
  return RefusalOf(kind.kind(), {refusal_detail::FieldText(values)...});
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
