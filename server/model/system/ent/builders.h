/*
 * Create applies the defaults, then runs the SQL save, inside the hooks when there are any. The
 * SQL save checks the mutation, fills the spec, runs the statement and writes the resulting id
 * back into the mutation. Bulk create chains the hook stacks of all items, so every item passes
 * its hooks before a single batched insert runs. Update, update-one and delete wrap their SQL call
 * in withHooks. Each state struct holds a builder's configuration, hooks and shared mutation.
 */
#pragma once
// The generic create, bulk-create, update, update-one and delete steps. The
// generated builders of every entity are named wrappers over these; T is the
// entity's traits (Record, Mutation, Meta()).
#include <memory>
#include <string>
#include <vector>

#include "model/system/ent/errors.h"
#include "model/system/ent/hook.h"
#include "model/system/ent/mutation.h"
#include "model/system/ent/record.h"
#include "model/system/ent/sql/graph.h"

namespace kvz::ent {

template <class T>
using RecordPtr = std::shared_ptr<typename T::Record>;

// Fills every field that has a create default and no pending value.
void ApplyCreateDefaults(MutationBase& m);
// Required fields, then the id validator.
Status CheckCreate(const MutationBase& m);
// The create specification of the mutation; the record takes the same values.
void FillCreateSpec(RecordBase& rec, const MutationBase& m, sql::CreateSpec& spec);
// Fills updated_at-like fields that are neither set nor cleared.
void ApplyUpdateDefaults(MutationBase& m);
// Pending values become SET entries, additions become ADD entries, appended JSON lists become
// modifiers and clears become NULL assignments, with immutable fields skipped. The mutation's
// predicates are copied into one closure.
void FillUpdateSpec(const MutationBase& m, sql::UpdateSpec& spec);
// A write error as the builders give it: the SQL layer's not-found report
// becomes the entity's NotFoundError, a constraint violation a ConstraintError.
Error MapWriteError(const EntityMeta& meta, const Error& e);
// The columns an update-one reads back; an unknown name is a ValidationError.
Result<std::vector<std::string>> ReadBackColumns(const EntityMeta& meta, const std::vector<std::string>& fields);

// Holds what a create builder keeps until Save. The mutation is shared, so hooks can edit it.
template <class T>
struct CreateState {
  Config config;
  std::shared_ptr<typename T::Mutation> mutation;
  std::vector<Hook> hooks;
};

// Shared by update and update-one; the fields member matters only for update-one.
template <class T>
struct UpdateState {
  Config config;
  std::vector<Hook> hooks;
  std::shared_ptr<typename T::Mutation> mutation;
  std::vector<std::string> fields;  // update-one: the columns read back, empty for all
};

template <class T>
struct DeleteState {
  Config config;
  std::vector<Hook> hooks;
  std::shared_ptr<typename T::Mutation> mutation;
};

template <class T>
Result<RecordPtr<T>> CreateSQLSave(const Context& ctx, const Config& cfg, const std::shared_ptr<typename T::Mutation>& m) {
  // Validation comes before any record is built, so a missing required field never reaches the
  // driver.
  if (auto st = CheckCreate(*m); !st.ok()) return st.error();
  auto rec = std::make_shared<typename T::Record>();
  rec->config = cfg;
  sql::CreateSpec spec;
  FillCreateSpec(*rec, *m, spec);
  // When the statement fails, the mutation is not marked done.
  if (auto st = sql::CreateNode(ctx, *cfg.driver, spec); !st.ok()) return MapWriteError(m->meta(), st.error());
  int64_t id = spec.id.value.AsInt64();
  // The record ends up with the id the statement reported. It is set unless the entity declares
  // its id and the record already holds that same value.
  if (!m->meta().id_declared || rec->GetID() != id) rec->SetID(id);
  // A caller's id stays the caller's; one the database chose is not sent
  // again by a second save.
  if (!m->create_id()) m->set_assigned_id(rec->GetID());
  m->set_done();
  return rec;
}

template <class T>
Result<RecordPtr<T>> CreateSave(const Context& ctx, CreateState<T>& s) {
  ApplyCreateDefaults(*s.mutation);
  if (s.hooks.empty()) return CreateSQLSave<T>(ctx, s.config, s.mutation);
  auto m = s.mutation;
  const Config& cfg = s.config;
  // The lambda captures locals by reference, which works because withHooks runs it before
  // returning.
  return withHooks<RecordPtr<T>, typename T::Mutation>(
      ctx, [&](const Context& c) { return CreateSQLSave<T>(c, cfg, m); }, m, s.hooks);
}

// Builds one mutator per item and wraps it in that item's hooks. Mutator i checks the item and
// fills its spec, then calls the head of item i+1, and the last mutator runs a single batch insert
// over all specs. Ids are written back as the calls unwind, so a failure anywhere stops every
// later item and the batch.
template <class T>
Result<std::vector<RecordPtr<T>>> BulkSave(const Context& ctx, const std::vector<std::shared_ptr<CreateState<T>>>& bs) {
  using M = typename T::Mutation;
  const size_t n = bs.size();
  // An empty batch returns an empty list without touching the driver.
  if (n == 0) return std::vector<RecordPtr<T>>{};
  std::vector<RecordPtr<T>> nodes(n);
  std::vector<sql::CreateSpec> specs(n);
  std::vector<Mutator> heads(n);
  // Each next head is called with the caller's context, not the context a hook passed on. The
  // hooks of item i therefore do not shape the context seen by item i+1.
  const Context caller = ctx;
  for (size_t i = 0; i < n; ++i) {
    CreateState<T>& b = *bs[i];
    ApplyCreateDefaults(*b.mutation);
    Mutator mut = [&, i](const Context& c, MutationPtr given) -> Result<std::any> {
      CreateState<T>& bi = *bs[i];
      auto own = std::dynamic_pointer_cast<M>(given);
      if (!own) return Error("unexpected mutation type " + MutationTypeName(given.get()));
      if (auto st = CheckCreate(*own); !st.ok()) return st.error();
      // A hook may hand on a different mutation object. Its contents are copied into the builder's
      // own mutation, so the spec binds values that outlive this call.
      if (own != bi.mutation) *bi.mutation = *own;
      nodes[i] = std::make_shared<typename T::Record>();
      nodes[i]->config = bi.config;
      specs[i] = sql::CreateSpec{};
      FillCreateSpec(*nodes[i], *bi.mutation, specs[i]);
      if (i + 1 < n) {
        auto r = heads[i + 1](caller, bs[i + 1]->mutation);
        if (!r.ok()) return r.error();
      } else {
        std::vector<sql::CreateSpec*> ps;
        for (auto& s : specs) ps.push_back(&s);
        if (auto st = sql::BatchCreate(c, *bi.config.driver, ps); !st.ok())
          return MapWriteError(bi.mutation->meta(), st.error());
      }
      // Whether the caller chose the id decides how it is written back: set_id for a chosen id,
      // set_assigned_id for one the database assigned.
      const bool chosen = bi.mutation->create_id().has_value();
      if (!specs[i].id.value.IsNull()) {
        int64_t id = specs[i].id.value.AsInt64();
        // When the entity declares its id, a nonzero id already on the record is kept.
        if (!bi.mutation->meta().id_declared || nodes[i]->GetID() == 0) nodes[i]->SetID(id);
      }
      if (chosen) bi.mutation->set_id(nodes[i]->GetID());
      else bi.mutation->set_assigned_id(nodes[i]->GetID());
      bi.mutation->set_done();
      return std::any(nodes[i]);
    };
    // Wrapping from last to first makes hooks[0] the outermost: hooks {a,b} give a(b(mutator)).
    for (size_t h = b.hooks.size(); h-- > 0;) {
      // An empty hook slot stops the save before anything runs.
      if (!b.hooks[h]) return UninitializedHookError();
      mut = b.hooks[h](std::move(mut));
    }
    heads[i] = std::move(mut);
  }
  auto r = heads[0](ctx, bs[0]->mutation);
  if (!r.ok()) return r.error();
  return nodes;
}

template <class T>
Result<int64_t> DeleteExec(const Context& ctx, const Config& cfg, const std::shared_ptr<typename T::Mutation>& m,
                           const std::vector<Hook>& hooks) {
  return withHooks<int64_t, typename T::Mutation>(
      ctx,
      [&](const Context& c) -> Result<int64_t> {
        const EntityMeta& meta = m->meta();
        sql::DeleteSpec spec;
        spec.table = meta.table;
        spec.id.kind = meta.id_kind;
        if (!m->predicates().empty()) {
          auto preds = m->predicates();
          spec.predicate = [preds](sql::Selector& s) {
            for (const auto& p : preds) p(s);
          };
        }
        auto n = sql::DeleteNodes(c, *cfg.driver, spec);
        // The mutation is marked done even when the delete fails, while the update paths mark it
        // only on success.
        m->set_done();
        if (!n.ok()) return MapWriteError(meta, n.error());
        return *n;
      },
      m, hooks);
}

template <class T>
Result<int64_t> UpdateSave(const Context& ctx, const Config& cfg, const std::shared_ptr<typename T::Mutation>& m,
                           const std::vector<Hook>& hooks) {
  // Update defaults are applied once, before the hooks run, so the hooks see them.
  ApplyUpdateDefaults(*m);
  return withHooks<int64_t, typename T::Mutation>(
      ctx,
      [&](const Context& c) -> Result<int64_t> {
        sql::UpdateSpec spec;
        FillUpdateSpec(*m, spec);
        auto n = sql::UpdateNodes(c, *cfg.driver, spec);
        if (!n.ok()) return MapWriteError(m->meta(), n.error());
        m->set_done();
        return *n;
      },
      m, hooks);
}

template <class T>
Result<RecordPtr<T>> UpdateOneSave(const Context& ctx, const Config& cfg, const std::shared_ptr<typename T::Mutation>& m,
                                   const std::vector<Hook>& hooks, const std::vector<std::string>& fields) {
  ApplyUpdateDefaults(*m);
  return withHooks<RecordPtr<T>, typename T::Mutation>(
      ctx,
      [&](const Context& c) -> Result<RecordPtr<T>> {
        const EntityMeta& meta = m->meta();
        sql::UpdateSpec spec;
        FillUpdateSpec(*m, spec);
        // The id check comes after the spec is filled, and an update-one without an id fails
        // before the driver is used.
        if (!m->id())
          return ValidationError("id", Error(Prefixed("missing \"" + std::string(meta.name) + ".id\" for update")));
        spec.id.value = ToValue(meta.id_kind, *m->id());
        // An empty fields list keeps meta.columns from FillUpdateSpec, so all columns are read
        // back.
        if (!fields.empty()) {
          auto cols = ReadBackColumns(meta, fields);
          if (!cols.ok()) return cols.error();
          spec.columns = std::move(*cols);
        }
        auto rec = std::make_shared<typename T::Record>();
        rec->config = cfg;
        // The read-back row reaches rec through these two closures: one builds scan values for the
        // columns, the other assigns the scanned values into rec.
        spec.scan_values = [&meta](const std::vector<std::string>& cols) { return ScanValues(meta, cols); };
        spec.assign = [&rec](const std::vector<std::string>& cols, std::vector<sql::Holder>& vals) {
          return AssignValues(*rec, cols, vals);
        };
        if (auto st = sql::UpdateNode(c, *cfg.driver, spec); !st.ok()) return MapWriteError(meta, st.error());
        m->set_done();
        return rec;
      },
      m, hooks);
}

}  // namespace kvz::ent
