#pragma once
// JSON Schema of a C++ type, read off the one description each record
// already has (utils/record/record.h): the JSON keys, the value types and
// the fields a route requires. Records become named entries of a component
// table and are referred to by "$ref", so that self-nesting records (menus
// with their children) end; a request record that a route checks with
// rules is written in place instead, with the checked fields required.
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <type_traits>
#include <typeinfo>
#include <utility>
#include <vector>

#include "utils/record/codec_traits.h"
#include "utils/record/json.h"
#include "utils/record/record.h"

namespace kvz::typed {

// The named record schemas of one document. A record is named by its own
// C++ name; a second record of the same name takes the namespaces that
// tell it apart, in the same style ("FrameworkPageInfo").
struct Components {
  record::ojson schemas = record::ojson::object();
  // The record each name stands for, and the name of each record.
  std::map<std::string, const void*, std::less<>> owners;
  std::map<const void*, std::string> names;
};

// What a route's rule tables bound, by field name: the "ge", "gt", "le",
// "lt" and "eq" rules (a number's value, a text's length, a list's size).
struct Bounds {
  std::optional<double> min, max;
  bool min_exclusive = false, max_exclusive = false;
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
  // The rule tables' bounds by field name.
  std::map<std::string, Bounds, std::less<>> bounds;
  // A list's search record: only these keys filter or page the list, the
  // record's other fields are read and ignored, so only these are offered.
  const std::vector<std::string_view>* filters = nullptr;
  // Texts that take one of a few values, by field name.
  std::map<std::string, std::vector<std::string>, std::less<>> choices;
};

// Files a rule's bound ("ge=1", "lt=100", ...) of the field; other rules
// bound nothing.
void AddRuleBounds(RequiredSet& rs, std::string_view field, std::string_view rule);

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

namespace detail {
// The namespaces and the name of a type, outermost first, from its
// demangled name ("kvz", "model", "system", "SysApi").
std::vector<std::string> QualifiedName(const std::type_info& t);
// The record's component name: its own name, or, when another record has
// that name already, its name with the nearest namespaces that differ.
std::string NameComponent(Components& comps, const void* id, const std::type_info& t);
}  // namespace detail

template <class T>
std::string ComponentName(Components& comps) {
  return detail::NameComponent(comps, &record::Describe<T>::fields, typeid(T));
}

template <class T>
record::ojson SchemaOf(Components& comps, RequiredSet* req = nullptr);

namespace detail {

bool IsFilter(const std::vector<std::string_view>& filters, std::string_view key);
// Writes the rule tables' bounds of the field into its schema; a required
// number (the rule "notEmpty": not zero) is at least 1 unless a rule says
// otherwise.
void ApplyBounds(record::ojson& schema, const std::map<std::string, Bounds, std::less<>>& bounds,
                 std::string_view field, bool not_empty);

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
    if (req && req->filters && !IsFilter(*req->filters, key)) return;
    record::ojson schema;
    {
      // The search keys are the top level's: a nested record is whole.
      const auto* filters = req ? std::exchange(req->filters, nullptr) : nullptr;
      schema = SchemaOf<M>(comps, req);
      if (req) req->filters = filters;
    }
    if (fd.has(record::kJsonString)) schema = {{"type", "string"}};
    // An association that was not loaded has never been filled: the
    // reply writes null for it, not [].
    if constexpr (record::IsVector<M>::value) {
      if (fd.has(record::kNoColumn) && !fd.has(record::kEmbedded)) schema["nullable"] = true;
    }
    const bool checked = req && req->names.count(fd.name);
    const bool needed = checked || (req && req->flag_required && fd.has(record::kRequired));
    if (req) ApplyBounds(schema, req->bounds, fd.name, checked);
    if (req)
      if (auto c = req->choices.find(fd.name); c != req->choices.end()) schema["enum"] = c->second;
    props[key] = std::move(schema);
    if (needed) required.push_back(key);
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
    std::string name = ComponentName<T>(comps);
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
