#pragma once
// The store's typed errors and their predicates. Every error is a
// kvz::Error; the type of a store error is its kind, so that callers tell
// them apart through any chain of wrapping errors.
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace kvz::ent {

// The word that begins the store's own error texts.
inline constexpr std::string_view kPrefixWord = "ent";
// The store prefix: "ent: ".
std::string Prefixed(std::string_view rest);
// The hint after the unset-hook and unset-interceptor texts.
inline constexpr std::string_view kRuntimeHint = " (forgotten import ent/runtime?)";

inline constexpr std::string_view kNotFoundKind = "ent.NotFoundError";
inline constexpr std::string_view kNotSingularKind = "ent.NotSingularError";
inline constexpr std::string_view kConstraintKind = "ent.ConstraintError";
// A validation error's kind is this text followed by the field's name.
inline constexpr std::string_view kValidationKind = "ent.ValidationError/";

// The text of err (the name is not repeated); unwraps to err.
Error ValidationError(std::string name, Error err);
// "ent: <label> not found".
Error NotFoundError(std::string_view label);
// "ent: <label> not singular".
Error NotSingularError(std::string_view label);
// "ent: constraint failed: <msg>"; unwraps to wrap.
Error ConstraintError(std::string msg, Error wrap);

bool IsValidationError(const Error& e);
// The Name of the nearest validation error in the chain.
std::optional<std::string> ValidationErrorName(const Error& e);
bool IsNotFound(const Error& e);
bool IsNotSingular(const Error& e);
bool IsConstraintError(const Error& e);
// Success when the status is a not-found error, else the status itself.
Status MaskNotFound(const Status& s);

// What the X forms raise: an exception carrying the same error object.
class Exception : public std::runtime_error {
 public:
  explicit Exception(Error e) : std::runtime_error(e.text()), err_(std::move(e)) {}
  const Error& error() const { return err_; }

 private:
  Error err_;
};

[[noreturn]] void Raise(const Error& e);

template <class T>
T ValueOrRaise(Result<T> r) {
  if (!r.ok()) Raise(r.error());
  return std::move(r).value();
}
inline void OkOrRaise(const Status& s) {
  if (!s.ok()) Raise(s.error());
}

}  // namespace kvz::ent
