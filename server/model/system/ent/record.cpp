/*
 * Converts between scanned SQL columns and entity records, and renders records as text and JSON.
 * ScanValues chooses a holder for each column of a spec-based query, and AssignValues copies those
 * holders into a record. AssignRow reads a row that holds the id and then every field in metadata
 * order. Both checks use HolderFor, which maps each field kind to the same holder kind that
 * ScanValues chooses. Fields whose column is NULL are left unset, and String, MarshalJSON and
 * SelectedValue rely on that to tell absent values from present ones.
 */
#include "model/system/ent/record.h"

#include <nlohmann/json.hpp>

#include "utils/record/json.h"

namespace kvz::ent {

// Returns one holder per column, in the same order. id is read as an integer; a column that is not
// an entity field, such as an aggregate, gets an untyped holder.
std::vector<sql::Holder> ScanValues(const EntityMeta& meta, const std::vector<std::string>& columns) {
  std::vector<sql::Holder> hs;
  hs.reserve(columns.size());
  for (const auto& c : columns) {
    if (c == "id") {
      hs.emplace_back(sql::HolderKind::NullInt64);
      continue;
    }
    int i = meta.FieldIndex(c);
    if (i < 0) {
      hs.emplace_back(sql::HolderKind::Any);
      continue;
    }
    switch (meta.fields[i].kind) {
      case Kind::String: hs.emplace_back(sql::HolderKind::NullString); break;
      case Kind::Time: hs.emplace_back(sql::HolderKind::NullTime); break;
      case Kind::Bool: hs.emplace_back(sql::HolderKind::NullBool); break;
      case Kind::Int:
      case Kind::Int64:
      case Kind::Int8:
      // All integer kinds are read through a 64-bit holder and narrowed later in HolderValue.
      case Kind::Uint: hs.emplace_back(sql::HolderKind::NullInt64); break;
      case Kind::Float64: hs.emplace_back(sql::HolderKind::NullFloat64); break;
      // String lists are read as raw bytes and decoded as JSON when assigned.
      case Kind::Strings: hs.emplace_back(sql::HolderKind::RawBytes); break;
      case Kind::Null: hs.emplace_back(sql::HolderKind::Any); break;
    }
  }
  return hs;
}

namespace {

// Must agree with ScanValues, because AssignValues rejects holders whose kind differs from this
// result.
sql::HolderKind HolderFor(Kind k) {
  switch (k) {
    case Kind::String: return sql::HolderKind::NullString;
    case Kind::Time: return sql::HolderKind::NullTime;
    case Kind::Bool: return sql::HolderKind::NullBool;
    case Kind::Float64: return sql::HolderKind::NullFloat64;
    case Kind::Strings: return sql::HolderKind::RawBytes;
    case Kind::Null: return sql::HolderKind::Any;
    default: return sql::HolderKind::NullInt64;
  }
}

// Int8 and Uint are cast from the 64-bit value read; a kind not listed gives an empty Value.
Value HolderValue(Kind k, const sql::Holder& h) {
  switch (k) {
    case Kind::String: return Value::String(h.s);
    case Kind::Time: return Value::Time(h.t);
    case Kind::Bool: return Value::Bool(h.b);
    case Kind::Float64: return Value::Float64(h.f);
    case Kind::Int: return Value::Int(h.i);
    case Kind::Int64: return Value::Int64(h.i);
    case Kind::Int8: return Value::Int8(static_cast<int8_t>(h.i));
    case Kind::Uint: return Value::Uint(static_cast<uint64_t>(h.i));
    default: return Value();
  }
}

}  // namespace

namespace {

// Field i of the record from its filled holder.
Status AssignField(RecordBase& r, const FieldMeta& f, size_t i, sql::Holder& h) {
  // A holder of the wrong kind is an error, not a conversion.
  if (h.kind != HolderFor(f.kind))
    return Error("unexpected type " + std::string(h.TypeName()) + " for field " + std::string(f.column));
  if (f.kind == Kind::Strings) {
    // A NULL or empty text leaves the list unset; a JSON null sets an empty list.
    if (!h.valid || h.s.empty()) return Ok();
    std::vector<std::string> list;
    try {
      auto j = nlohmann::json::parse(h.s);
      if (!j.is_null()) list = j.get<std::vector<std::string>>();
    } catch (const std::exception& e) {
      // The JSON error is kept as the cause, so callers can still see the parser's message.
      return Error("unmarshal field " + std::string(f.column) + ": " + e.what(), Error(e.what(), "json"));
    }
    r.SetFieldValue(i, Value::Strings(std::move(list)));
    return Ok();
  }
  if (!h.valid) return Ok();
  // The text is moved out, leaving the holder ready to be refilled for the next column.
  if (f.kind == Kind::String) r.SetFieldValue(i, Value::String(std::move(h.s)));
  else r.SetFieldValue(i, HolderValue(f.kind, h));
  return Ok();
}

}  // namespace

Status AssignRow(RecordBase& r, const sql::Row& row) {
  const EntityMeta& meta = r.Meta();
  // The row must hold the id followed by every field, so an entity with 3 fields needs 4 columns.
  if (row.ColumnCount() != static_cast<int>(meta.fields.size()) + 1)
    return Error("mismatch number of scan values: " + std::to_string(row.ColumnCount()) +
                 " != " + std::to_string(meta.fields.size() + 1));
  // One holder is reused: its kind is set before each field is scanned.
  sql::Holder h(sql::HolderKind::NullInt64);
  if (auto st = row.Scan(0, h); !st.ok()) return st;
  r.SetID(h.i);
  for (size_t i = 0; i < meta.fields.size(); ++i) {
    h.kind = HolderFor(meta.fields[i].kind);
    if (auto st = row.Scan(static_cast<int>(i) + 1, h); !st.ok()) return st;
    if (auto st = AssignField(r, meta.fields[i], i, h); !st.ok()) return st;
  }
  return Ok();
}

Status AssignValues(RecordBase& r, const std::vector<std::string>& columns, std::vector<sql::Holder>& values) {
  // Extra holders beyond the columns are ignored; too few is an error.
  if (values.size() < columns.size())
    return Error("mismatch number of scan values: " + std::to_string(values.size()) +
                 " != " + std::to_string(columns.size()));
  const EntityMeta& meta = r.Meta();
  for (size_t c = 0; c < columns.size(); ++c) {
    const std::string& col = columns[c];
    sql::Holder& h = values[c];
    if (col == "id") {
      if (h.kind != sql::HolderKind::NullInt64)
        return Error("unexpected type " + std::string(h.TypeName()) + " for field id");
      r.SetID(h.i);
      continue;
    }
    int i = meta.FieldIndex(col);
    if (i < 0) {
      // Non-field columns, such as aliased aggregates, are kept by name for SelectedValue; a later
      // column of the same name replaces an earlier one.
      if (!r.selectValues) r.selectValues.emplace();
      (*r.selectValues)[col] = h;
      continue;
    }
    const FieldMeta& f = meta.fields[i];
    if (h.kind != HolderFor(f.kind))
      return Error("unexpected type " + std::string(h.TypeName()) + " for field " + col);
    if (f.kind == Kind::Strings) {
      if (!h.valid || h.s.empty()) continue;
      std::vector<std::string> list;
      try {
        auto j = nlohmann::json::parse(h.s);
        if (!j.is_null()) list = j.get<std::vector<std::string>>();
      } catch (const std::exception& e) {
        return Error("unmarshal field " + col + ": " + e.what(), Error(e.what(), "json"));
      }
      r.SetFieldValue(i, Value::Strings(std::move(list)));
      continue;
    }
    if (!h.valid) continue;
    r.SetFieldValue(i, HolderValue(f.kind, h));
  }
  return Ok();
}

// Returns only what AssignValues stored for a non-field column; anything else is reported as not
// selected.
Result<Value> RecordBase::SelectedValue(std::string_view name) const {
  if (selectValues) {
    auto it = selectValues->find(std::string(name));
    if (it != selectValues->end()) return it->second.Plain();
  }
  return Error(std::string(name) + " value was not selected");
}

// Renders the civil time as weekday, month, day padded to width 2, hh:mm:ss and a four-digit year.
std::string AscTime(const kvz::Time& t) {
  static const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  auto c = t.ShownCivil();
  // Weekday from the civil date (Sakamoto's method).
  static const int kT[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
  int y = c.year - (c.month < 3);
  // The outer "+ 7) % 7" keeps the weekday index between 0 and 6 even when the sum is negative.
  int wd = ((y + y / 4 - y / 100 + y / 400 + kT[c.month - 1] + c.day) % 7 + 7) % 7;
  char buf[64];
  snprintf(buf, sizeof buf, "%s %s %2d %02d:%02d:%02d %04d", kDays[wd], kMonths[(c.month - 1) % 12], c.day, c.hour,
           c.min, c.sec, c.year);
  return buf;
}

namespace {
constexpr const char* kMask = "******";

// Secret fields always print as the mask, whatever their value.
std::string FieldText(const FieldMeta& f, const Value& v) {
  if (f.secret) return kMask;
  if (v.kind() == Kind::Time) return AscTime(v.time());
  return v.Text();
}
}  // namespace

// Gives name(id=N, column=value, ...). Unset fields are left out, but a separator still follows
// every field except the last.
std::string RecordBase::String() const {
  const EntityMeta& m = Meta();
  std::string s(m.name);
  s += "(id=";
  s += std::to_string(GetID());
  s += ", ";
  for (size_t i = 0; i < m.fields.size(); ++i) {
    if (auto v = FieldValue(i)) {
      s += m.fields[i].column;
      s += '=';
      s += FieldText(m.fields[i], *v);
    }
    if (i + 1 < m.fields.size()) s += ", ";
  }
  s += ')';
  return s;
}

namespace {

// All signed integer kinds become 64-bit JSON numbers, times become RFC 3339 text with
// nanoseconds, and string lists become arrays.
record::ojson JsonOf(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return nullptr;
    case Kind::String: return v.str();
    case Kind::Time: return v.time().RFC3339Nano();
    case Kind::Bool: return v.boolean();
    case Kind::Int:
    case Kind::Int64:
    case Kind::Int8: return v.i64();
    case Kind::Uint: return v.u64();
    case Kind::Float64: return v.f64();
    case Kind::Strings: return v.strs();
  }
  return nullptr;
}

// Zero here means the default value, used to omit fields from JSON; a time never counts as zero.
bool IsZero(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return true;
    case Kind::String: return v.str().empty();
    case Kind::Time: return false;  // a plain time is always written
    case Kind::Bool: return !v.boolean();
    case Kind::Uint: return v.u64() == 0;
    case Kind::Float64: return v.f64() == 0;
    case Kind::Strings: return v.strs().empty();
    default: return v.i64() == 0;
  }
}

}  // namespace

std::string RecordBase::MarshalJSON() const {
  const EntityMeta& m = Meta();
  record::ojson j = record::ojson::object();
  // The id is written when it is nonzero, or always when the first field uses JsonMode::Always.
  bool always = !m.fields.empty() && m.fields[0].json == JsonMode::Always;
  if (always || GetID() != 0) j["id"] = GetID();
  for (size_t i = 0; i < m.fields.size(); ++i) {
    const FieldMeta& f = m.fields[i];
    if (f.json == JsonMode::Hidden) continue;
    auto v = FieldValue(i);
    // Always fields appear even when unset, as null.
    if (f.json == JsonMode::Always) {
      j[std::string(f.column)] = v ? JsonOf(*v) : record::ojson(nullptr);
      continue;
    }
    if (!v) continue;
    // A set but zero value is omitted unless the field is nillable. For example, an empty string
    // on a non-nillable field is left out, while 0 on a nillable one is written.
    if (!f.nillable && IsZero(*v)) continue;
    j[std::string(f.column)] = JsonOf(*v);
  }
  return record::Dump(j);
}

}  // namespace kvz::ent
