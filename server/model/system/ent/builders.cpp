/*
 * Implements the non-template steps shared by the generic builders: create and update defaults,
 * the create check, the translation of a mutation into a create or update spec, the mapping of
 * write errors and the resolution of read-back columns. Each step works from the mutation's
 * EntityMeta and walks its fields by index. Field i of the meta therefore corresponds to
 * pending_at(i), cleared_at(i) and the record's field i.
 */
#include "model/system/ent/builders.h"

namespace kvz::ent {

void ApplyCreateDefaults(MutationBase& m) {
  const EntityMeta& meta = m.meta();
  for (size_t i = 0; i < meta.fields.size(); ++i) {
    // A field that already has a pending value keeps it, so defaults only fill gaps.
    if (!meta.fields[i].has_default || m.pending_at(i) || !meta.create_default) continue;
    if (auto v = meta.create_default(i)) m.set_value_at(i, std::move(*v));
  }
}

Status CheckCreate(const MutationBase& m) {
  const EntityMeta& meta = m.meta();
  for (size_t i = 0; i < meta.fields.size(); ++i) {
    const FieldMeta& f = meta.fields[i];
    // The first required field without a pending value ends the check, so only one missing field
    // is reported.
    if (!f.optional && !m.pending_at(i))
      return ValidationError(std::string(f.column), Error(Prefixed("missing required field \"" + std::string(meta.name) +
                                                                   "." + std::string(f.column) + "\"")));
  }
  // The id validator runs only when the caller chose the id.
  if (auto id = m.create_id(); id && meta.id_validator) {
    if (auto st = meta.id_validator(*id); !st.ok())
      return ValidationError("id", Error(Prefixed("validator failed for field \"" + std::string(meta.name) +
                                                  ".id\": " + st.error().text()),
                                         st.error()));
  }
  return Ok();
}

void FillCreateSpec(RecordBase& rec, const MutationBase& m, sql::CreateSpec& spec) {
  const EntityMeta& meta = m.meta();
  spec.table = meta.table;
  spec.id.kind = meta.id_kind;
  // With no caller id, spec.id.value stays unset, so the database supplies the id.
  if (auto id = m.create_id()) {
    rec.SetID(*id);
    spec.id.value = ToValue(meta.id_kind, *id);
  }
  spec.fields.reserve(meta.fields.size());
  spec.shape = &meta;
  for (size_t i = 0; i < meta.fields.size(); ++i) {
    const auto& v = m.pending_at(i);
    if (!v) continue;
    const FieldMeta& f = meta.fields[i];
    // The mutation outlives the statement: its value is bound in place.
    sql::FieldSpec& fs = spec.fields.emplace_back();
    fs.column = f.column;
    fs.kind = f.kind;
    fs.secret = f.secret;
    fs.ref = &*v;
    // The mask sets bit i+1 for field i: field 0 gives 2 and field 2 gives 8.
    spec.shape_mask |= uint64_t{2} << i;
    rec.SetFieldValue(i, *v);
  }
}

void ApplyUpdateDefaults(MutationBase& m) {
  const EntityMeta& meta = m.meta();
  for (size_t i = 0; i < meta.fields.size(); ++i) {
    const FieldMeta& f = meta.fields[i];
    // A field that was explicitly cleared is not refilled, so a clear wins over an update default.
    if (!f.has_update_default || m.pending_at(i) || m.cleared_at(i) || !meta.update_default) continue;
    if (auto v = meta.update_default(i)) m.set_value_at(i, std::move(*v));
  }
}

void FillUpdateSpec(const MutationBase& m, sql::UpdateSpec& spec) {
  const EntityMeta& meta = m.meta();
  spec.table = meta.table;
  spec.columns = meta.columns;
  spec.id.kind = meta.id_kind;
  if (!m.predicates().empty()) {
    auto preds = m.predicates();
    spec.predicate = [preds](sql::Selector& s) {
      for (const auto& p : preds) p(s);
    };
  }
  for (size_t i = 0; i < meta.fields.size(); ++i) {
    const FieldMeta& f = meta.fields[i];
    // Immutable fields never enter an update, even when a value was set for them.
    if (f.immutable) continue;
    if (const auto& v = m.pending_at(i)) spec.set.push_back(sql::FieldSpec{f.column, f.kind, *v, f.secret});
    if (const auto& a = m.addition_at(i)) spec.add.push_back(sql::FieldSpec{f.column, f.add_kind(), *a, f.secret});
    // JSON list fields may also carry appended values, which are sent as a JSON-append modifier.
    if (f.json_list()) {
      auto [list, ok] = m.appended_at(i);
      if (ok) spec.modifiers.push_back(sql::JSONAppend(f.column, std::move(list)));
    }
    if (f.optional && m.cleared_at(i)) spec.clear.push_back(sql::FieldSpec{f.column, f.kind, Value(), f.secret});
  }
}

Error MapWriteError(const EntityMeta& meta, const Error& e) {
  if (sql::IsNotFound(e)) return NotFoundError(meta.label);
  // A constraint error that is already in the store's form is returned as it is, so it is not
  // wrapped twice.
  if (sql::IsConstraintError(e) && !IsConstraintError(e)) return ConstraintError(e.text(), e);
  return e;
}

Result<std::vector<std::string>> ReadBackColumns(const EntityMeta& meta, const std::vector<std::string>& fields) {
  // id always comes first and is never repeated: fields {"name","id"} give {"id","name"}.
  std::vector<std::string> cols{"id"};
  for (const auto& f : fields) {
    if (!meta.ValidColumn(f))
      return ValidationError(f, Error(Prefixed("invalid field " + Quote(f) + " for query")));
    if (f != "id") cols.push_back(f);
  }
  return cols;
}

}  // namespace kvz::ent

namespace kvz::ent {
// Rejects any id below 1, so 0 and negative ids fail with "value out of range".
Status PositiveID(int64_t id) {
  if (id < 1) return Error("value out of range");
  return Ok();
}
}  // namespace kvz::ent
