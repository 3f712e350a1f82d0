/*
 * Turns the tagged Value into other forms: a type name for each Kind, an int64, display text and a
 * zero value for each Kind. It also turns a std::type_info into a short readable type name.
 */
#include "model/system/ent/value.h"

#include <cxxabi.h>

#include <cstdint>
#include <cstdlib>
#include <memory>

namespace kvz::ent {

std::string_view KindTypeName(Kind k) {
  switch (k) {
    case Kind::Null: return "nullptr";
    case Kind::String: return "std::string";
    case Kind::Time: return "kvz::Time";
    case Kind::Bool: return "bool";
    case Kind::Int: return "int";
    case Kind::Int64: return "int64";
    case Kind::Int8: return "int8";
    case Kind::Uint: return "uint";
    case Kind::Float64: return "double";
    case Kind::Strings: return "std::vector<std::string>";
  }
  // Reached only for a Kind outside the listed enumerators.
  return "?";
}

int64_t Value::AsInt64() const {
  if (kind_ == Kind::Uint) return static_cast<int64_t>(u64());
  if (kind_ == Kind::Float64) {
    // Out-of-range and NaN conversions would be undefined: saturate.
    double d = f64();
    // Only NaN compares unequal to itself, and it maps to 0. The bound 9.2233720368547758e18 is
    // 2^63, so any double at or past either end clamps to INT64_MAX or INT64_MIN.
    if (!(d == d)) return 0;
    if (d >= 9.2233720368547758e18) return INT64_MAX;
    if (d <= -9.2233720368547758e18) return INT64_MIN;
    return static_cast<int64_t>(d);
  }
  if (kind_ == Kind::Bool) return boolean() ? 1 : 0;
  return i64();
}

std::string Value::Text() const {
  switch (kind_) {
    case Kind::Null: return "<nil>";
    case Kind::String: return str();
    // A time is shown in its SQLite text form, the same text that is written to rows.
    case Kind::Time: return time().SQLite();
    case Kind::Bool: return boolean() ? "true" : "false";
    case Kind::Int:
    case Kind::Int64:
    case Kind::Int8: return std::to_string(i64());
    case Kind::Uint: return std::to_string(u64());
    case Kind::Float64: {
      char buf[64];
      snprintf(buf, sizeof buf, "%.17g", f64());
      // Shortest form that reads back the same.
      for (int p = 1; p <= 17; ++p) {
        char b2[64];
        snprintf(b2, sizeof b2, "%.*g", p, f64());
        if (strtod(b2, nullptr) == f64()) return b2;
      }
      return buf;
    }
    case Kind::Strings: {
      // Items are joined by single spaces inside brackets: {"a", "b"} gives "[a b]", and an empty
      // list gives "[]".
      std::string s = "[";
      for (size_t i = 0; i < strs().size(); ++i) {
        if (i) s += ' ';
        s += strs()[i];
      }
      return s + "]";
    }
  }
  return {};
}

Value ZeroValue(Kind k) {
  switch (k) {
    case Kind::Null: return Value();
    case Kind::String: return Value::String("");
    case Kind::Time: return Value::Time(kvz::Time());
    case Kind::Bool: return Value::Bool(false);
    case Kind::Int: return Value::Int(0);
    case Kind::Int64: return Value::Int64(0);
    case Kind::Int8: return Value::Int8(0);
    case Kind::Uint: return Value::Uint(0);
    case Kind::Float64: return Value::Float64(0);
    case Kind::Strings: return Value::Strings({});
  }
  return Value();
}

std::string Demangle(const std::type_info& ti) {
  int status = 0;
  // On a demangling failure, or a null buffer, the raw mangled name is used. The unique_ptr
  // releases the buffer with free.
  std::unique_ptr<char, void (*)(void*)> p(abi::__cxa_demangle(ti.name(), nullptr, nullptr, &status),
                                          std::free);
  std::string s = status == 0 && p ? p.get() : ti.name();
  // Drop the project namespace and the standard library's inline namespace.
  for (size_t pos; (pos = s.find("kvz::")) != std::string::npos;) s.erase(pos, 5);
  // "__cxx11::" is removed before the replacement below, so std::__cxx11::basic_string has already
  // become the 70-character std::basic_string spelling that is swapped for std::string.
  for (size_t pos; (pos = s.find("__cxx11::")) != std::string::npos;) s.erase(pos, 9);
  for (size_t pos; (pos = s.find("std::basic_string<char, std::char_traits<char>, std::allocator<char> >")) != std::string::npos;)
    s.replace(pos, 70, "std::string");
  return s;
}

}  // namespace kvz::ent
