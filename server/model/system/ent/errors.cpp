/*
 * Builds the store's typed errors, each a kvz::Error whose kind names its type, and answers
 * predicates over them. Not-found, not-singular and constraint texts start with the store prefix.
 * A validation error keeps the wrapped error's text and carries the field name after its kind
 * marker.
 */
#include "model/system/ent/errors.h"

namespace kvz::ent {

std::string Prefixed(std::string_view rest) {
  std::string s(kPrefixWord);
  s += ": ";
  s += rest;
  return s;
}

Error ValidationError(std::string name, Error err) {
  std::string text = err.text();
  return Error(std::move(text), std::move(err), std::string(kValidationKind) + name);
}

Error NotFoundError(std::string_view label) {
  return Error(Prefixed(std::string(label) + " not found"), std::string(kNotFoundKind));
}

Error NotSingularError(std::string_view label) {
  return Error(Prefixed(std::string(label) + " not singular"), std::string(kNotSingularKind));
}

Error ConstraintError(std::string msg, Error wrap) {
  return Error(Prefixed("constraint failed: " + msg), std::move(wrap), std::string(kConstraintKind));
}

// Checks e and then each cause in turn, so a validation error wrapped by other errors is still
// found. A kind of "ent.ValidationError/Name" yields "Name".
std::optional<std::string> ValidationErrorName(const Error& e) {
  for (const Error* p = &e; p; p = p->cause())
    if (p->kind().starts_with(kValidationKind)) return p->kind().substr(kValidationKind.size());
  return std::nullopt;
}

bool IsValidationError(const Error& e) { return ValidationErrorName(e).has_value(); }
bool IsNotFound(const Error& e) { return e.is(kNotFoundKind); }
bool IsNotSingular(const Error& e) { return e.is(kNotSingularKind); }
bool IsConstraintError(const Error& e) { return e.is(kConstraintKind); }

Status MaskNotFound(const Status& s) {
  if (!s.ok() && IsNotFound(s.error())) return Ok();
  return s;
}

void Raise(const Error& e) { throw Exception(e); }

}  // namespace kvz::ent
