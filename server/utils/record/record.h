#pragma once
// One description per record.
//
// A record is a plain struct; its description lists its fields once, in
// declaration order, and every codec (JSON, YAML, query strings, SQL rows,
// the field validator, StructToMap) walks that list. Nothing maps a record
// by hand.
//
//   struct JWT { std::string SigningKey; std::string ExpiresTime; };
//   KVZ_RECORD(JWT,
//     KVZ_FIELD(JWT, SigningKey).key("signing-key"),
//     KVZ_FIELD(JWT, ExpiresTime).key("expires-time"));
//
// key() sets the JSON, YAML and form key at once; json(), yaml(), form()
// set one of them; column() and sql() carry the column name and its
// options for the data-access layer; flags say how codecs treat the field.
#include <cstdint>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

namespace kvz::record {

enum Flags : uint32_t {
  kNone = 0,
  kOmitEmpty = 1u << 0,  // JSON: left out when it holds its zero value
  kEmbedded = 1u << 1,   // a nested record whose fields count as this record's own
  kNoJson = 1u << 2,     // never read from or written to JSON (json:"-")
  kNoYaml = 1u << 3,     // never read from or written to YAML
  kRequired = 1u << 4,   // binding: must hold a value (non-empty text, non-zero number, present list)
  kNoColumn = 1u << 5,   // not a column (associations, computed members)
  kJsonString = 1u << 6, // JSON: a number written and read as a quoted text (json:",string")
  kInlineColumns = 1u << 7, // SQL: a nested record stored as columns of this record's own row
                            // (codecs still see one nested member)
};

template <class C, class M>
struct Field {
  using Class = C;
  using Member = M;
  M C::*member;
  std::string_view name;     // the field's own name; Verify keys rules by it
  std::string_view json_key; // empty: the field's name
  std::string_view yaml_key; // empty: the JSON key
  std::string_view form_key; // query-string key; empty: the JSON key
  std::string_view column_name; // SQL column; empty: snake_case of the name
  std::string_view sql_opts;    // column options text for migration ("size:191;index;comment:...")
  uint32_t flags = kNone;

  constexpr Field key(std::string_view k) const { Field f = *this; f.json_key = k; f.yaml_key = k; f.form_key = k; return f; }
  constexpr Field json(std::string_view k) const { Field f = *this; f.json_key = k; return f; }
  constexpr Field yaml(std::string_view k) const { Field f = *this; f.yaml_key = k; return f; }
  constexpr Field form(std::string_view k) const { Field f = *this; f.form_key = k; return f; }
  constexpr Field column(std::string_view c) const { Field f = *this; f.column_name = c; return f; }
  constexpr Field sql(std::string_view o) const { Field f = *this; f.sql_opts = o; return f; }
  constexpr Field with(uint32_t fl) const { Field f = *this; f.flags |= fl; return f; }
  constexpr Field omitempty() const { return with(kOmitEmpty); }
  constexpr Field embedded() const { return with(kEmbedded | kNoColumn); }
  constexpr Field nojson() const { return with(kNoJson); }
  constexpr Field required() const { return with(kRequired); }
  constexpr Field nocolumn() const { return with(kNoColumn); }
  constexpr Field inlinecolumns() const { return with(kInlineColumns); }

  constexpr bool has(uint32_t fl) const { return (flags & fl) == fl; }
  constexpr std::string_view JsonKey() const { return json_key.empty() ? name : json_key; }
  constexpr std::string_view YamlKey() const { return yaml_key.empty() ? JsonKey() : yaml_key; }
  constexpr std::string_view FormKey() const { return form_key.empty() ? JsonKey() : form_key; }

  M& get(C& obj) const { return obj.*member; }
  const M& get(const C& obj) const { return obj.*member; }
};

template <class C, class M>
constexpr Field<C, M> MakeField(M C::*m, std::string_view name) {
  return Field<C, M>{m, name, {}, {}, {}, {}, {}, kNone};
}

// Specialised by KVZ_RECORD for every described record.
template <class T>
struct Describe;

template <class T, class = void>
struct IsRecord : std::false_type {};
template <class T>
struct IsRecord<T, std::void_t<decltype(Describe<T>::fields)>> : std::true_type {};
template <class T>
inline constexpr bool is_record_v = IsRecord<std::remove_cv_t<T>>::value;

template <class T>
constexpr std::string_view RecordName() { return Describe<T>::name; }

// Calls f(field, member) for each described field of obj, in order.
// Embedded records are not flattened here; use ForEachFlat for that.
template <class T, class F>
void ForEach(T& obj, F&& f) {
  using R = std::remove_const_t<T>;
  std::apply([&](const auto&... fd) { (f(fd, fd.get(obj)), ...); }, Describe<R>::fields);
}

// Like ForEach, but the fields of embedded records are visited in place of
// the embedded member, at any depth.
template <class T, class F>
void ForEachFlat(T& obj, F&& f) {
  ForEach(obj, [&](const auto& fd, auto& m) {
    using M = std::remove_cvref_t<decltype(m)>;
    if constexpr (is_record_v<M>) {
      if (fd.has(kEmbedded)) { ForEachFlat(m, f); return; }
    }
    f(fd, m);
  });
}

// Visits the field descriptions alone, without an object.
template <class T, class F>
constexpr void ForEachField(F&& f) {
  std::apply([&](const auto&... fd) { (f(fd), ...); }, Describe<T>::fields);
}

}  // namespace kvz::record

#define KVZ_FIELD(Type, Member) ::kvz::record::MakeField(&Type::Member, #Member)

// Must be used at global scope (outside any namespace).
#define KVZ_RECORD(Type, ...)                                             \
  template <>                                                            \
  struct kvz::record::Describe<Type> {                                   \
    static constexpr std::string_view name = #Type;                      \
    static constexpr auto fields = std::make_tuple(__VA_ARGS__);         \
  }
