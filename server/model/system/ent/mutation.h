#pragma once
// The generic part of every entity's mutation: pending values, additions,
// append lists and cleared fields kept by field position, and the by-name
// operations of the Mutation interface over the entity's description.
#include <bitset>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "model/system/ent/config.h"
#include "model/system/ent/hook.h"
#include "model/system/ent/meta.h"
#include "model/system/ent/record.h"
#include "model/system/ent/sql/graph.h"

namespace kvz::ent {

// The old-value loader of an update-one mutation; told whether the mutation
// has been saved.
using OldLoader = std::function<Result<std::shared_ptr<RecordBase>>(const Context&, bool done)>;

// A loader that reads at most once and remembers its outcome; refuses to
// read for the first time after the save.
OldLoader OnceLoader(std::function<Result<std::shared_ptr<RecordBase>>(const Context&)> read);
// A loader that gives the record itself.
OldLoader RecordLoader(std::shared_ptr<RecordBase> rec);

// The most fields an entity may have (the generator refuses more): with
// the id they fit one 64-bit mask.
inline constexpr size_t kMaxFields = 63;

class MutationBase : public Mutation {
 public:
  MutationBase(const EntityMeta& meta, Config config, kvz::ent::Op op);

  // Mutation interface.
  Status AddField(std::string_view name, const Value& v) override;
  std::pair<Value, bool> AddedField(std::string_view name) const override;
  std::vector<std::string> AddedFields() const override;
  Status ClearEdge(std::string_view name) override;
  Status ClearField(std::string_view name) override;
  std::vector<std::string> ClearedFields() const override;
  std::pair<Value, bool> Field(std::string_view name) const override;
  bool FieldCleared(std::string_view name) const override;
  std::vector<std::string> Fields() const override;
  Result<Value> OldField(const Context& ctx, std::string_view name) override;
  kvz::ent::Op Op() const override { return op_; }
  Status ResetEdge(std::string_view name) override;
  Status ResetField(std::string_view name) override;
  Status SetField(std::string_view name, const Value& v) override;
  std::string Type() const override { return std::string(meta_->name); }

  void SetOp(kvz::ent::Op op) { op_ = op; }
  const Config& config() const { return config_; }
  const EntityMeta& meta() const { return *meta_; }

  // By position, for the typed operations and the builders.
  void set_value_at(size_t i, Value v);
  const std::optional<Value>& pending_at(size_t i) const { return values_[i]; }
  std::pair<Value, bool> get_value_at(size_t i) const;
  // Adds with wrapping arithmetic in the field's width.
  void add_value_at(size_t i, const Value& delta);
  const std::optional<Value>& addition_at(size_t i) const;
  void append_values_at(size_t i, const std::vector<std::string>& vs);
  std::pair<std::vector<std::string>, bool> appended_at(size_t i) const;
  void clear_at(size_t i);
  bool cleared_at(size_t i) const { return cleared_[i]; }
  void reset_at(size_t i);
  // The value the row had before this update-one: no value for NULL.
  Result<std::optional<Value>> old_value_at(const Context& ctx, size_t i);

  std::optional<int64_t> id() const { return id_; }
  // An id the caller chose (SetID, or the row an update or delete is for).
  void set_id(int64_t id) {
    id_ = id;
    id_assigned_ = false;
  }
  // The id the database gave the row a create inserted: the mutation
  // answers it, but a later save of the same create builder inserts a new
  // row rather than sending it again.
  void set_assigned_id(int64_t id) {
    id_ = id;
    id_assigned_ = true;
  }
  // The id a create sends: only one the caller chose, and only for an
  // entity whose schema lets the caller choose it.
  std::optional<int64_t> create_id() const {
    if (id_assigned_ || !meta_->id_declared) return std::nullopt;
    return id_;
  }
  bool done() const { return done_; }
  void set_done() { done_ = true; }
  void SetOldLoader(OldLoader l) { old_ = std::move(l); }
  std::vector<sql::SelectorFunc>& predicates() { return predicates_; }
  const std::vector<sql::SelectorFunc>& predicates() const { return predicates_; }

 protected:
  Status CheckKind(const FieldMeta& f, Kind want, const Value& v) const;

  const EntityMeta* meta_;
  Config config_;
  kvz::ent::Op op_;
  std::optional<int64_t> id_;
  bool id_assigned_ = false;
  std::vector<std::optional<Value>> values_;
  // Made on first use: most mutations add to nothing and append nothing.
  std::vector<std::optional<Value>> adds_;
  std::vector<std::vector<std::string>> appends_;
  // A mask rather than a list: one allocation less for every mutation.
  std::bitset<kMaxFields> cleared_;
  bool done_ = false;
  OldLoader old_;
  std::vector<sql::SelectorFunc> predicates_;
};

// Wrapping sum of two values of an integer kind.
Value WrappingAdd(Kind k, const Value& a, const Value& b);

}  // namespace kvz::ent
