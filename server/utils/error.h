#pragma once
// Error values and results. Operations that can fail return Result<T>:
// either the value or an Error. Exceptions are kept for programming faults
// and the entity store's X forms.
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace kvz {

class Error {
 public:
  Error() = default;
  explicit Error(std::string text, std::string kind = {})
      : text_(std::move(text)), kind_(std::move(kind)) {}
  // An error that wraps a cause; its text is the caller's text as given
  // (callers that want "outer: inner" build that text themselves).
  Error(std::string text, Error cause, std::string kind = {})
      : text_(std::move(text)), kind_(std::move(kind)),
        cause_(std::make_shared<Error>(std::move(cause))) {}

  const std::string& text() const { return text_; }
  const std::string& what() const { return text_; }
  const std::string& kind() const { return kind_; }
  const Error* cause() const { return cause_.get(); }

  // True when this error or any error it wraps carries the kind.
  bool is(std::string_view kind) const {
    for (const Error* e = this; e; e = e->cause())
      if (e->kind_ == kind) return true;
    return false;
  }

 private:
  std::string text_;
  std::string kind_;
  std::shared_ptr<const Error> cause_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error err) : v_(std::in_place_index<1>, std::move(err)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T value_or(T other) const { return ok() ? std::get<0>(v_) : std::move(other); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

// Result of an operation with no value.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error err) : err_(std::move(err)) {}
  bool ok() const { return !err_.has_value(); }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return *err_; }

 private:
  std::optional<Error> err_;
};

using Status = Result<void>;

inline Status Ok() { return {}; }

}  // namespace kvz
