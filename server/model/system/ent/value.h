#pragma once
// Field values of the entity store. A value keeps the kind of the field it
// belongs to, so that a by-name setter can refuse an int64 for an int field
// the way a typed setter would, and so that every codec knows how to write it.
#include <cstdint>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "utils/time.h"

namespace kvz::ent {

enum class Kind : uint8_t {
  Null,
  String,
  Time,
  Bool,
  Int,      // the machine word: 64 bits here
  Int64,
  Int8,
  Uint,     // unsigned 64 bits
  Float64,
  Strings,  // a list of texts, stored as a JSON array
};

// The type name a value of the kind prints as (%T).
std::string_view KindTypeName(Kind k);

class Value {
 public:
  Value() = default;  // no value (SQL NULL)

  static Value String(std::string s) { Value v(Kind::String); v.s_ = std::move(s); return v; }
  static Value Time(kvz::Time t) { Value v(Kind::Time); v.t_ = t; return v; }
  static Value Bool(bool b) { Value v(Kind::Bool); v.n_ = b ? 1 : 0; return v; }
  static Value Int(int64_t i) { Value v(Kind::Int); v.n_ = static_cast<uint64_t>(i); return v; }
  static Value Int64(int64_t i) { Value v(Kind::Int64); v.n_ = static_cast<uint64_t>(i); return v; }
  static Value Int8(int8_t i) { Value v(Kind::Int8); v.n_ = static_cast<uint64_t>(static_cast<int64_t>(i)); return v; }
  static Value Uint(uint64_t u) { Value v(Kind::Uint); v.n_ = u; return v; }
  static Value Float64(double d) { Value v(Kind::Float64); v.f_ = d; return v; }
  static Value Strings(std::vector<std::string> l) { Value v(Kind::Strings); v.l_ = std::move(l); return v; }

  Kind kind() const { return kind_; }
  bool IsNull() const { return kind_ == Kind::Null; }
  bool IsInteger() const { return kind_ == Kind::Int || kind_ == Kind::Int64 || kind_ == Kind::Int8; }

  const std::string& str() const { return s_; }
  const kvz::Time& time() const { return t_; }
  bool boolean() const { return n_ != 0; }
  int64_t i64() const { return static_cast<int64_t>(n_); }  // Int, Int64, Int8
  uint64_t u64() const { return n_; }
  double f64() const { return f_; }
  const std::vector<std::string>& strs() const { return l_; }

  // Any integer kind as a signed 64-bit number (an unsigned value wraps).
  int64_t AsInt64() const;

  std::string_view TypeName() const { return KindTypeName(kind_); }
  // The default text form (%v): texts as they are, times in the SQLite text
  // form, lists as "[a b]", no value as "<nil>".
  std::string Text() const;

  friend bool operator==(const Value& a, const Value& b) {
    return a.kind_ == b.kind_ && a.s_ == b.s_ && a.t_ == b.t_ && a.n_ == b.n_ && a.f_ == b.f_ && a.l_ == b.l_;
  }

 private:
  explicit Value(Kind k) : kind_(k) {}

  // Plain members rather than a variant: only the one of the kind is used.
  Kind kind_ = Kind::Null;
  uint64_t n_ = 0;  // integers and booleans
  double f_ = 0;
  kvz::Time t_;
  std::string s_;
  std::vector<std::string> l_;
};

// The zero value of a kind (empty text, zero time, false, 0, empty list).
Value ZeroValue(Kind k);

// Readable type names for %T: the C++ name without the project namespace.
std::string Demangle(const std::type_info& ti);
template <class T>
std::string TypeName() { return Demangle(typeid(T)); }

}  // namespace kvz::ent
