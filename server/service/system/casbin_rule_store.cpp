/*
 * Stores access-policy rules in the CasbinRule table. Each row holds a ptype and up to six
 * positional fields V0 to V5, which FieldOf addresses by index. Migrate creates the table and a
 * unique index over ptype and all six fields. LoadPolicy turns rows back into rules and drops
 * trailing empty fields. Every writer passes CheckWidth before touching the table, so FieldOf is
 * never given an index of six or more. AddPolicies and ReplaceFilteredPolicy do their work inside
 * a transaction of db_, while ReplaceIn works inside the caller's.
 */
#include "service/system/casbin_rule_store.h"

#include "model/system/casbin_rule.h"

namespace kvz::system {

using model::system::CasbinRule;

namespace {

// Column names by field position, which RemoveRules uses to build its conditions; index i names
// the column behind FieldOf(r, i).
constexpr const char* kColumns[] = {"v0", "v1", "v2", "v3", "v4", "v5"};
constexpr size_t kFields = 6;

// Precondition: i below kFields. LoadPolicy counts down from kFields, and the writers pass
// CheckWidth first.
std::string* FieldOf(CasbinRule& r, size_t i) {
  std::string* f[] = {&r.V0, &r.V1, &r.V2, &r.V3, &r.V4, &r.V5};
  return f[i];
}

}  // namespace

Status CasbinRuleStore::Migrate() const {
  if (auto st = db_.AutoMigrate<CasbinRule>(); !st) return st;
  const std::string table = db_.TableName<CasbinRule>();
  auto has = db_.HasIndex(table, "idx_casbin_rule");
  if (!has) return has.error();
  // An existing index of that name ends migration here, whatever its columns are.
  if (has.value()) return Ok();
  // Identifiers are fixed texts of this file, never outside input.
  const auto& d = db_.dialect();
  std::string cols;
  for (const char* c : {"ptype", "v0", "v1", "v2", "v3", "v4", "v5"}) {
    if (!cols.empty()) cols += ",";
    cols += d.Quote(c);
  }
  auto r = db_.Exec("CREATE UNIQUE INDEX " + d.Quote("idx_casbin_rule") + " ON " + d.Quote(table) + " (" + cols + ")");
  if (!r) return r.error();
  return Ok();
}

Result<std::vector<utils::casbin::Rule>> CasbinRuleStore::LoadPolicy() {
  std::vector<CasbinRule> rows;
  // Ordering by id returns the rules in id order.
  if (auto st = db_.Model<CasbinRule>().Order("id").Find(rows); !st) return st.error();
  std::vector<utils::casbin::Rule> out;
  out.reserve(rows.size());
  for (auto& row : rows) {
    utils::casbin::Rule r;
    r.ptype = row.Ptype;
    // A row becomes a rule of its fields up to its last non-empty one.
    size_t n = kFields;
    while (n > 0 && FieldOf(row, n - 1)->empty()) --n;
    // Example: V0 "alice", V1 "", V2 "read" and the rest empty give n 3 and fields {"alice", "",
    // "read"}; an empty field before the last non-empty one is kept.
    for (size_t i = 0; i < n; ++i) r.fields.push_back(*FieldOf(row, i));
    out.push_back(std::move(r));
  }
  return out;
}

namespace {

Status InsertRules(const orm::DB& tx, const std::vector<utils::casbin::Rule>& rules) {
  for (const auto& r : rules) {
    CasbinRule row;
    row.Ptype = r.ptype;
    // Fields past the rule's size are left as the row was constructed.
    for (size_t i = 0; i < r.fields.size(); ++i) *FieldOf(row, i) = r.fields[i];
    if (auto st = tx.Create(row); !st) return st;
  }
  return Ok();
}

Status CheckWidth(const std::vector<utils::casbin::Rule>& rules) {
  for (const auto& r : rules)
    if (r.fields.size() > kFields) return Error("a policy rule has more than six fields");
  return Ok();
}

Status RemoveRules(const orm::DB& db, const std::string& ptype, size_t field_index,
                   const std::vector<std::string>& values) {
  auto q = db.Model<CasbinRule>();
  q.Where("ptype = ?", ptype);
  // Empty values act as wildcards. When every value is empty, any stays false and nothing is
  // deleted, rather than every row of the ptype.
  bool any = false;
  for (size_t i = 0; i < values.size(); ++i) {
    if (values[i].empty()) continue;
    // A value past the last column can match no row.
    if (field_index + i >= kFields) return Ok();
    // Example: ptype "p", field_index 1 and values {"", "GET"} delete the rows where ptype = "p"
    // and v2 = "GET".
    q.Where(std::string(kColumns[field_index + i]) + " = ?", values[i]);
    any = true;
  }
  if (!any) return Ok();
  auto n = q.Delete();
  if (!n) return n.error();
  return Ok();
}

}  // namespace

Status CasbinRuleStore::AddPolicies(const std::vector<utils::casbin::Rule>& rules) {
  // An empty list is refused rather than treated as a no-op.
  if (rules.empty()) return Error("empty slice found");
  if (auto st = CheckWidth(rules); !st) return st;
  return db_.Transaction([&](orm::DB& tx) { return InsertRules(tx, rules); });
}

Status CasbinRuleStore::RemoveFilteredPolicy(const std::string& ptype, size_t field_index,
                                             const std::vector<std::string>& values) {
  return RemoveRules(db_, ptype, field_index, values);
}

Status CasbinRuleStore::ReplaceIn(const orm::DB& tx, const std::string& ptype, size_t field_index,
                                  const std::vector<std::string>& values,
                                  const std::vector<utils::casbin::Rule>& rules) {
  // Width is checked before the removal, so an over-wide rule leaves the existing rows in place.
  if (auto st = CheckWidth(rules); !st) return st;
  if (auto st = RemoveRules(tx, ptype, field_index, values); !st) return st;
  return InsertRules(tx, rules);
}

Status CasbinRuleStore::ReplaceFilteredPolicy(const std::string& ptype, size_t field_index,
                                              const std::vector<std::string>& values,
                                              const std::vector<utils::casbin::Rule>& rules) {
  // Runs ReplaceIn in a transaction of db_, so the removal and the inserts go through one
  // transaction.
  return db_.Transaction([&](orm::DB& tx) { return ReplaceIn(tx, ptype, field_index, values, rules); });
}

}  // namespace kvz::system
