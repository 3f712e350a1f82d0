#pragma once
// JSON Schema of a C++ type, read off the one description each record
// already has (utils/record/record.h): the JSON keys, the value types and
// the fields a route requires. Records become named entries of a component
// table and are referred to by "$ref", so that self-nesting records (menus
// with their children) end; a request record that a route checks with
// rules is written in place instead, with the checked fields required.
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>

#include "utils/record/codec_traits.h"
#include "utils/record/json.h"
#include "utils/record/record.h"

namespace kvz::typed {

// The named record schemas of one document.
struct Components {
  record::ojson schemas = record::ojson::object();
};

// What makes a field required in a request schema: the binder's own
// required flag (when the binder enforces it) and the names the route's
// rule tables mark "notEmpty" (rules apply at any depth, by field name).
struct RequiredSet {
  bool flag_required = false;
  std::set<std::string, std::less<>> names;
  // Keys as the query-string codec reads them (form keys), not JSON keys.
  bool form_keys = false;
  // Records being written in place now: a record inside itself is referred to.
  std::set<std::string> open;
};

// A multipart form part that holds a file.
struct FilePart {};

// A JSON value built by hand that has the shape of the record T (a list
// entry whose one member is written differently, say); documented as T.
template <class T>
struct JsonAs {
  record::ojson value;
};
template <class T>
struct IsJsonAs : std::false_type {};
template <class T>
struct IsJsonAs<JsonAs<T>> : std::true_type {
  using type = T;
};

// Marks a type as a page of records: {list: [T], total, page, pageSize}.
template <class T>
struct IsPage : std::false_type {};

template <class T>
std::string ComponentName() {
  std::string n(record::RecordName<T>());
  if (n.rfind("kvz::", 0) == 0) n = n.substr(5);
  std::string out;
  for (size_t i = 0; i < n.size(); ++i) {
    if (n.compare(i, 2, "::") == 0) {
      out += '.';
      ++i;
    } else {
      out += n[i];
    }
  }
  return out;
}

template <class T>
record::ojson SchemaOf(Components& comps, RequiredSet* req = nullptr);

namespace detail {

template <class T, class = void>
struct HasIsNull : std::false_type {};
template <class T>
struct HasIsNull<T, std::void_t<decltype(std::declval<const T&>().is_null())>> : std::true_type {};

// The properties of a record (embedded records' fields in place).
template <class T>
void AddProperties(record::ojson& props, record::ojson& required, Components& comps, RequiredSet* req) {
  record::ForEachField<T>([&](const auto& fd) {
    using M = typename std::remove_cvref_t<decltype(fd)>::Member;
    if (fd.has(record::kNoJson)) return;
    if constexpr (record::is_record_v<M>) {
      if (fd.has(record::kEmbedded)) {
        AddProperties<M>(props, required, comps, req);
        return;
      }
    }
    std::string key(req && req->form_keys ? fd.FormKey() : fd.JsonKey());
    props[key] = SchemaOf<M>(comps, req);
    if (fd.has(record::kJsonString)) props[key] = {{"type", "string"}};
    if (req && ((req->flag_required && fd.has(record::kRequired)) || req->names.count(fd.name)))
      required.push_back(key);
  });
}

template <class T>
record::ojson RecordSchema(Components& comps, RequiredSet* req) {
  record::ojson s = record::ojson::object();
  s["type"] = "object";
  record::ojson props = record::ojson::object();
  record::ojson required = record::ojson::array();
  AddProperties<T>(props, required, comps, req);
  s["properties"] = std::move(props);
  if (!required.empty()) s["required"] = std::move(required);
  return s;
}

}  // namespace detail

// The schema of one value type. With req, records are written in place
// (but for a record inside itself) and their fields marked required by it;
// without, records are referred to.
template <class T>
record::ojson SchemaOf(Components& comps, RequiredSet* req) {
  using record::IsDuration;
  using record::IsOptional;
  using record::IsStringMap;
  using record::IsVector;
  if constexpr (std::is_same_v<T, std::string> || std::is_same_v<T, std::string_view>) {
    return {{"type", "string"}};
  } else if constexpr (std::is_same_v<T, bool>) {
    return {{"type", "boolean"}};
  } else if constexpr (std::is_same_v<T, FilePart>) {
    return {{"type", "string"}, {"format", "binary"}};
  } else if constexpr (std::is_same_v<T, Time>) {
    return {{"type", "string"}, {"format", "date-time"}};
  } else if constexpr (IsDuration<T>::value) {
    return {{"type", "integer"}, {"format", "int64"}};
  } else if constexpr (record::is_integer_v<T> || std::is_enum_v<T>) {
    if constexpr (sizeof(T) <= 4) return {{"type", "integer"}, {"format", "int32"}};
    else return {{"type", "integer"}, {"format", "int64"}};
  } else if constexpr (std::is_floating_point_v<T>) {
    return {{"type", "number"}};
  } else if constexpr (IsOptional<T>::value) {
    record::ojson s = SchemaOf<typename IsOptional<T>::type>(comps, req);
    if (s.contains("$ref")) return {{"allOf", record::ojson::array({s})}, {"nullable", true}};
    s["nullable"] = true;
    return s;
  } else if constexpr (IsVector<T>::value) {
    return {{"type", "array"}, {"items", SchemaOf<typename IsVector<T>::type>(comps, req)}};
  } else if constexpr (IsStringMap<T>::value) {
    return {{"type", "object"}, {"additionalProperties", SchemaOf<typename IsStringMap<T>::type>(comps, nullptr)}};
  } else if constexpr (IsJsonAs<T>::value) {
    return SchemaOf<typename IsJsonAs<T>::type>(comps, req);
  } else if constexpr (IsPage<T>::value) {
    record::ojson s = record::ojson::object();
    s["type"] = "object";
    record::ojson props = record::ojson::object();
    props["list"] = {{"type", "array"}, {"nullable", true}, {"items", SchemaOf<typename IsPage<T>::type>(comps, nullptr)}};
    props["total"] = {{"type", "integer"}, {"format", "int64"}};
    props["page"] = {{"type", "integer"}, {"format", "int32"}};
    props["pageSize"] = {{"type", "integer"}, {"format", "int32"}};
    s["properties"] = std::move(props);
    return s;
  } else if constexpr (record::is_record_v<T>) {
    std::string name = ComponentName<T>();
    if (req && !req->open.count(name)) {
      req->open.insert(name);
      record::ojson s = detail::RecordSchema<T>(comps, req);
      req->open.erase(name);
      return s;
    }
    if (!comps.schemas.contains(name)) {
      comps.schemas[name] = record::ojson::object();  // in progress: a self reference ends here
      comps.schemas[name] = detail::RecordSchema<T>(comps, nullptr);
    }
    return {{"$ref", "#/components/schemas/" + name}};
  } else {
    // A free JSON value (any type).
    return record::ojson::object();
  }
}

}  // namespace kvz::typed
