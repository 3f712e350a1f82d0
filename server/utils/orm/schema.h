#pragma once
// Table schemas drawn from the record descriptions: the column list of a
// record, its key, soft-delete and time-stamp columns, indexes and the link
// tables of its many-to-many relations.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "utils/record/record.h"
#include "utils/time.h"

namespace kvz::orm {

enum class ColType { Int, Uint, Bool, Float, Text, Time };

struct IndexRef {
  std::string name;  // empty: "idx_<table>_<column>"
  bool unique = false;
};

struct ColumnDef {
  std::string name;      // column name
  std::string field;     // the record field's name
  ColType type = ColType::Text;
  int bits = 64;         // integer width
  bool nullable = false; // an optional member
  int size = 0;          // size:N
  std::string sql_type;  // type:... as given
  bool primary = false;
  bool auto_increment = false;
  bool not_null = false;
  bool unique = false;
  std::optional<std::string> default_value;
  std::string comment;
  std::vector<IndexRef> indexes;
  bool secret = false;   // bound values never shown in the statement log
  bool soft_delete = false; // softDelete: a set value marks the row deleted
};

struct JoinDef {
  std::string table;     // without prefix
  ColumnDef own;         // this record's key in the link table
  ColumnDef other;       // the related record's key
  std::string own_key;   // column of this record the link refers to
  std::string other_key;
  std::string field;     // relation field name
};

struct Schema {
  std::string name;          // the record's short name
  std::string fixed_table;   // the record's own table name, if any
  std::vector<ColumnDef> columns;
  int pk = -1;
  int created_at = -1;
  int updated_at = -1;
  int deleted_at = -1;
  std::vector<JoinDef> joins;

  const ColumnDef* Find(std::string_view column) const;
  int IndexOf(std::string_view column) const;
  // Column for a field name (exact) or a column name.
  const ColumnDef* FindField(std::string_view field) const;
};

// Naming of derived tables and columns.
std::string SnakeCase(std::string_view name);
std::string Plural(std::string_view word);
std::string ShortName(std::string_view qualified);
// True when a column's values are secrets (passwords, keys, tokens).
bool SecretColumn(std::string_view column);

// Fills the column facts from the options text ("size:191;index;comment:...").
void ApplyOptions(ColumnDef& c, std::string_view opts);
// Finishes a schema: key, time stamps, soft delete, default key facts.
void FinishSchema(Schema& s);

namespace detail {

template <class T> struct Opt : std::false_type { using type = T; };
template <class T> struct Opt<std::optional<T>> : std::true_type { using type = T; };
template <class T> struct Vec : std::false_type {};
template <class T, class A> struct Vec<std::vector<T, A>> : std::true_type { using type = T; };
template <class T> struct Dur : std::false_type {};
template <class R, class P> struct Dur<std::chrono::duration<R, P>> : std::true_type {};

// Whether a member type is stored in a column, and as what.
template <class M>
constexpr bool IsColumnType() {
  using B = typename Opt<M>::type;
  return std::is_arithmetic_v<B> || std::is_same_v<B, std::string> || std::is_same_v<B, Time> || Dur<B>::value;
}

template <class M>
ColumnDef MakeColumn() {
  ColumnDef c;
  using B = typename Opt<M>::type;
  c.nullable = Opt<M>::value;
  if constexpr (std::is_same_v<B, bool>) c.type = ColType::Bool;
  else if constexpr (std::is_integral_v<B>) {
    c.type = std::is_signed_v<B> ? ColType::Int : ColType::Uint;
    c.bits = static_cast<int>(sizeof(B) * 8);
  } else if constexpr (Dur<B>::value) c.type = ColType::Int;
  else if constexpr (std::is_floating_point_v<B>) c.type = ColType::Float;
  else if constexpr (std::is_same_v<B, Time>) c.type = ColType::Time;
  else c.type = ColType::Text;
  return c;
}

template <class T>
constexpr bool HasTableName() { return requires { T::TableName(); }; }

template <class T>
void CollectColumns(Schema& s, bool follow);

template <class T>
ColumnDef KeyColumnOf();

// follow: also describe the link tables of many-to-many relations.
template <class T>
void CollectColumns(Schema& s, bool follow) {
  record::ForEachField<T>([&](const auto& fd) {
    using M = typename std::remove_cvref_t<decltype(fd)>::Member;
    if constexpr (record::is_record_v<M>) {
      if (fd.has(record::kEmbedded) || fd.has(record::kInlineColumns)) CollectColumns<M>(s, follow);
      return;
    } else if constexpr (Vec<M>::value) {
      using E = typename Vec<M>::type;
      if constexpr (record::is_record_v<E>) {
        if (!follow) return;
        std::string_view o = fd.sql_opts;
        auto p = o.find("many2many:");
        if (p == std::string_view::npos) return;
        auto q = o.find(';', p);
        JoinDef j;
        j.table = std::string(o.substr(p + 10, q == std::string_view::npos ? std::string_view::npos : q - p - 10));
        j.field = std::string(fd.name);
        ColumnDef own = KeyColumnOf<T>();
        ColumnDef other = KeyColumnOf<E>();
        j.own_key = own.name;
        j.other_key = other.name;
        std::string own_prefix = SnakeCase(ShortName(record::Describe<T>::name));
        std::string other_prefix = std::is_same_v<E, T> ? SnakeCase(fd.name) : SnakeCase(ShortName(record::Describe<E>::name));
        for (ColumnDef* c : {&own, &other}) {
          c->primary = true;
          c->auto_increment = false;
          c->default_value.reset();
          c->comment.clear();
          c->indexes.clear();
          c->unique = false;
        }
        own.name = own_prefix + "_" + own.name;
        other.name = other_prefix + "_" + other.name;
        j.own = own;
        j.other = other;
        s.joins.push_back(std::move(j));
      }
      return;
    } else if constexpr (IsColumnType<M>()) {
      if (fd.has(record::kNoColumn)) return;
      ColumnDef c = MakeColumn<M>();
      c.field = std::string(fd.name);
      c.name = fd.column_name.empty() ? SnakeCase(fd.name) : std::string(fd.column_name);
      ApplyOptions(c, fd.sql_opts);
      s.columns.push_back(std::move(c));
    }
  });
}

template <class T>
Schema BuildSchema() {
  Schema s;
  s.name = ShortName(record::Describe<T>::name);
  if constexpr (HasTableName<T>()) s.fixed_table = std::string(T::TableName());
  CollectColumns<T>(s, true);
  FinishSchema(s);
  return s;
}

template <class T>
ColumnDef KeyColumnOf() {
  Schema s;
  CollectColumns<T>(s, false);
  FinishSchema(s);
  if (s.pk < 0) return ColumnDef{};
  return s.columns[static_cast<size_t>(s.pk)];
}

}  // namespace detail

// The schema of a described record, built once.
template <class T>
const Schema& SchemaOf() {
  static const Schema s = detail::BuildSchema<T>();
  return s;
}

}  // namespace kvz::orm
