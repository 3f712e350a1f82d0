#pragma once
// The runtime description of one entity, made by the generated code from
// the entity description: the generic builders, mutations and records walk
// it instead of being written per entity.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/system/ent/value.h"
#include "utils/error.h"

namespace kvz::ent {

// How a field appears in its record's JSON form.
enum class JsonMode : uint8_t {
  Always,     // written, null when absent
  OmitEmpty,  // left out when absent or, for a plain member, zero (plain times are always written)
  Hidden,     // never written
};

struct FieldMeta {
  std::string_view column;  // also the field's name in error texts and by-name operations
  std::string_view name;    // the member's name in mixed case ("APIGroup")
  Kind kind = Kind::String;
  bool optional = false;    // may be NULL; create does not require it; can be cleared
  bool nillable = false;    // the record member may be absent
  bool immutable = false;   // set on create only
  bool unique = false;
  bool has_default = false;
  bool has_update_default = false;
  bool secret = false;      // masked in texts and statement logs
  JsonMode json = JsonMode::OmitEmpty;

  bool numeric() const {
    return kind == Kind::Int || kind == Kind::Int64 || kind == Kind::Int8 || kind == Kind::Uint;
  }
  bool json_list() const { return kind == Kind::Strings; }
  // The kind of a pending addition: the field's own, plain int for unsigned.
  Kind add_kind() const { return kind == Kind::Uint ? Kind::Int : kind; }
};

struct EntityMeta {
  std::string_view name;   // "SysApis"
  std::string_view label;  // "sys_apis"
  std::string_view table;  // "sys_apis"
  size_t index = 0;        // place in the fixed entity order
  Kind id_kind = Kind::Int64;
  bool id_declared = true;  // a caller may set the id on create
  std::vector<FieldMeta> fields;
  std::vector<std::string> columns;  // "id" and the fields' columns
  std::vector<std::string> time_columns;  // the columns of the time fields

  // Defaults read from the entity's package variables at the time of use.
  std::function<std::optional<Value>(size_t field)> create_default;
  std::function<std::optional<Value>(size_t field)> update_default;
  std::function<Status(int64_t)> id_validator;  // empty: none

  // The field of a column, -1 for "id" and unknown names.
  int FieldIndex(std::string_view column) const {
    for (size_t i = 0; i < fields.size(); ++i)
      if (fields[i].column == column) return static_cast<int>(i);
    return -1;
  }
  bool ValidColumn(std::string_view column) const {
    for (const auto& c : columns)
      if (c == column) return true;
    return false;
  }
};

// Typed conversions between members and values.
template <class T>
Value ToValue(Kind k, T v) {
  if constexpr (std::is_same_v<T, std::string>) return Value::String(std::move(v));
  else if constexpr (std::is_same_v<T, kvz::Time>) return Value::Time(v);
  else if constexpr (std::is_same_v<T, bool>) return Value::Bool(v);
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return Value::Strings(std::move(v));
  else if constexpr (std::is_same_v<T, uint64_t>) return Value::Uint(v);
  else if constexpr (std::is_same_v<T, double>) return Value::Float64(v);
  else if constexpr (std::is_integral_v<T>) {
    switch (k) {
      case Kind::Int: return Value::Int(static_cast<int64_t>(v));
      case Kind::Int8: return Value::Int8(static_cast<int8_t>(v));
      case Kind::Uint: return Value::Uint(static_cast<uint64_t>(v));
      default: return Value::Int64(static_cast<int64_t>(v));
    }
  } else {
    static_assert(sizeof(T) == 0, "no value kind for this type");
  }
}

template <class T>
T FromValue(const Value& v) {
  if (v.IsNull()) return T{};
  if constexpr (std::is_same_v<T, std::string>) return v.str();
  else if constexpr (std::is_same_v<T, kvz::Time>) return v.time();
  else if constexpr (std::is_same_v<T, bool>) return v.boolean();
  else if constexpr (std::is_same_v<T, std::vector<std::string>>) return v.strs();
  else if constexpr (std::is_same_v<T, double>) return v.f64();
  else if constexpr (std::is_same_v<T, uint64_t>) return v.kind() == Kind::Uint ? v.u64() : static_cast<uint64_t>(v.AsInt64());
  else if constexpr (std::is_integral_v<T>) return static_cast<T>(v.AsInt64());
  else static_assert(sizeof(T) == 0, "no value kind for this type");
}

}  // namespace kvz::ent
