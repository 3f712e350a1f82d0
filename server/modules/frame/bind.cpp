/*
 * Builds the text of binding failures: one line per failed required check or NUL byte, with the
 * lines joined by line feeds into a single error tagged "validation". No lines means success.
 */
#include "modules/frame/bind.h"

namespace kvz::modules {

std::string FieldErrorLine(std::string_view key, std::string_view field, std::string_view tag) {
  std::string s = "Key: '";
  s += key;
  s += "' Error:Field validation for '";
  s += field;
  s += "' failed on the '";
  s += tag;
  s += "' tag";
  return s;
}

std::string NulFieldLine(std::string_view json_key) {
  std::string s = "field \"";
  s += json_key;
  s += "\" must not contain a NUL byte";
  return s;
}

Status FieldErrors(const std::vector<std::string>& lines) {
  if (lines.empty()) return Ok();
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += '\n';
    text += lines[i];
  }
  return Error(std::move(text), "validation");
}

}  // namespace kvz::modules
