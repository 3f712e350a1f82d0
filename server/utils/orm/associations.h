#pragma once
// Loading and writing relations: has-many, belongs-to and many-to-many
// through the link tables that migration makes (relation fields described
// with .sql("many2many:<table>")). Each load runs one query per relation,
// keyed by the values the rows already hold.
#include <map>
#include <string>
#include <vector>

#include "utils/orm/db.h"

namespace kvz::orm {

namespace detail {
// A value as a map key.
std::string KeyText(const Value& v);
template <class T>
Value ColumnValue(const T& obj, std::string_view column) {
  const Schema& s = SchemaOf<T>();
  int i = s.IndexOf(column);
  if (i < 0) return Value(Null{});
  return EncodeRow(obj, s)[static_cast<size_t>(i)];
}
}  // namespace detail

// parents[i].*rel = the children whose child_fk equals the parent's parent_key.
template <class P, class C>
Status PreloadHasMany(const DB& db, std::vector<P>& parents, std::vector<C> P::*rel, std::string_view parent_key,
                      std::string_view child_fk) {
  if (parents.empty()) return Ok();
  std::vector<Value> keys;
  for (const auto& p : parents) keys.push_back(detail::ColumnValue(p, parent_key));
  std::vector<C> children;
  auto st = db.Model<C>().Where(db.dialect().Quote(child_fk) + " IN ?", Arg(keys)).Find(children);
  if (!st.ok()) return st;
  std::map<std::string, std::vector<C>> by;
  for (auto& c : children) by[detail::KeyText(detail::ColumnValue(c, child_fk))].push_back(std::move(c));
  for (auto& p : parents) {
    auto it = by.find(detail::KeyText(detail::ColumnValue(p, parent_key)));
    (p.*rel) = it == by.end() ? std::vector<C>{} : it->second;
  }
  return Ok();
}

// children[i].*rel = the owner whose owner_key equals the child's fk.
template <class C, class O>
Status PreloadBelongsTo(const DB& db, std::vector<C>& children, O C::*rel, std::string_view fk,
                        std::string_view owner_key) {
  if (children.empty()) return Ok();
  std::vector<Value> keys;
  for (const auto& c : children) keys.push_back(detail::ColumnValue(c, fk));
  std::vector<O> owners;
  auto st = db.Model<O>().Where(db.dialect().Quote(owner_key) + " IN ?", Arg(keys)).Find(owners);
  if (!st.ok()) return st;
  std::map<std::string, O> by;
  for (auto& o : owners) by[detail::KeyText(detail::ColumnValue(o, owner_key))] = o;
  for (auto& c : children) {
    auto it = by.find(detail::KeyText(detail::ColumnValue(c, fk)));
    if (it != by.end()) (c.*rel) = it->second;
  }
  return Ok();
}

namespace detail {
template <class P>
const JoinDef* FindJoin(std::string_view field) {
  for (const auto& j : SchemaOf<P>().joins)
    if (j.field == field) return &j;
  return nullptr;
}
}  // namespace detail

// parents[i].*rel = the related rows linked to it in the relation's link
// table; field is the relation field's name.
template <class P, class O>
Status PreloadMany2Many(const DB& db, std::vector<P>& parents, std::vector<O> P::*rel, std::string_view field) {
  const JoinDef* j = detail::FindJoin<P>(field);
  if (!j) return Error("no many-to-many relation " + std::string(field));
  if (parents.empty()) return Ok();
  const Dialect& d = db.dialect();
  std::vector<Value> keys;
  for (const auto& p : parents) keys.push_back(detail::ColumnValue(p, j->own_key));
  std::vector<Arg> args{Arg(keys)};
  auto links = db.Raw("SELECT " + d.Quote(j->own.name) + "," + d.Quote(j->other.name) + " FROM " +
                          d.Quote(db.JoinTable(*j)) + " WHERE " + d.Quote(j->own.name) + " IN ?",
                      args);
  if (!links.ok()) return links.error();
  std::vector<Value> others;
  std::multimap<std::string, std::string> pairs;
  for (const auto& r : *links) {
    if (!r.values[0] || !r.values[1]) continue;
    pairs.emplace(*r.values[0], *r.values[1]);
    others.push_back(Value(*r.values[1]));
  }
  std::vector<O> rows;
  if (!others.empty()) {
    auto st = db.Model<O>().Where(d.Quote(j->other_key) + " IN ?", Arg(others)).Find(rows);
    if (!st.ok()) return st;
  }
  std::map<std::string, const O*> by;
  for (const auto& o : rows) by[detail::KeyText(detail::ColumnValue(o, j->other_key))] = &o;
  for (auto& p : parents) {
    std::vector<O> out;
    auto range = pairs.equal_range(detail::KeyText(detail::ColumnValue(p, j->own_key)));
    for (auto it = range.first; it != range.second; ++it) {
      auto f = by.find(it->second);
      if (f != by.end()) out.push_back(*f->second);
    }
    (p.*rel) = std::move(out);
  }
  return Ok();
}

// Replaces the links of one row in a many-to-many relation with links to
// the given keys of the related record (in one transaction).
template <class P>
Status ReplaceMany2Many(const DB& db, const P& parent, std::string_view field, const std::vector<Value>& other_keys) {
  const JoinDef* j = detail::FindJoin<P>(field);
  if (!j) return Error("no many-to-many relation " + std::string(field));
  Value own = detail::ColumnValue(parent, j->own_key);
  return db.Transaction([&](DB& tx) -> Status {
    const Dialect& d = tx.dialect();
    std::string table = d.Quote(tx.JoinTable(*j));
    auto del = tx.Exec("DELETE FROM " + table + " WHERE " + d.Quote(j->own.name) + " = ?", {own});
    if (!del.ok()) return del.error();
    for (const auto& k : other_keys) {
      auto ins = tx.Exec(d.InsertVerb(true) + " " + table + " (" + d.Quote(j->own.name) + "," + d.Quote(j->other.name) +
                             ") VALUES (?,?)" + d.InsertTail(true, ""),
                         {own, k});
      if (!ins.ok()) return ins.error();
    }
    return Ok();
  });
}

}  // namespace kvz::orm
