/*
 * Keeps a mutation's pending state by field position: a set value, a running addition, an append
 * list and a cleared bit. The by-name Mutation operations are mapped onto these positions through
 * the entity's field list. Setting a value drops the field's addition and appends. Clearing drops
 * all three and marks the field cleared, and reset undoes them. Old values are read only for
 * update-one mutations, through a loader.
 */
#include "model/system/ent/mutation.h"

#include <stdexcept>

namespace kvz::ent {

// The shared State gives every copy of the returned loader one outcome, and the mutex makes read
// run at most once. The first call decides: if it arrives with done set, the refusal error is
// stored and returned from then on.
OldLoader OnceLoader(std::function<Result<std::shared_ptr<RecordBase>>(const Context&)> read) {
  struct State {
    std::mutex mu;
    bool ran = false;
    std::optional<Result<std::shared_ptr<RecordBase>>> out;
  };
  auto st = std::make_shared<State>();
  return [st, read = std::move(read)](const Context& ctx, bool done) -> Result<std::shared_ptr<RecordBase>> {
    std::lock_guard lk(st->mu);
    if (!st->ran) {
      st->ran = true;
      if (done) st->out.emplace(Error("querying old values post mutation is not allowed"));
      else st->out.emplace(read(ctx));
    }
    return *st->out;
  };
}

OldLoader RecordLoader(std::shared_ptr<RecordBase> rec) {
  return [rec = std::move(rec)](const Context&, bool) -> Result<std::shared_ptr<RecordBase>> { return rec; };
}

MutationBase::MutationBase(const EntityMeta& meta, Config config, kvz::ent::Op op)
    : meta_(&meta),
      config_(std::move(config)),
      op_(op),
      values_(meta.fields.size()) {
  // cleared_ is a fixed kMaxFields-bit mask indexed by field position, so a larger entity is
  // refused here.
  if (meta.fields.size() > kMaxFields) throw std::logic_error(std::string(meta.name) + " has too many fields");
}

// adds_ is allocated only by the first addition, so while it is empty every position reports no
// addition.
const std::optional<Value>& MutationBase::addition_at(size_t i) const {
  static const std::optional<Value> kNone;
  return adds_.empty() ? kNone : adds_[i];
}

Value WrappingAdd(Kind k, const Value& a, const Value& b) {
  // Unsigned arithmetic wraps without undefined behaviour; the result is
  // then narrowed to the field's width.
  uint64_t x = a.kind() == Kind::Uint ? a.u64() : static_cast<uint64_t>(a.AsInt64());
  uint64_t y = b.kind() == Kind::Uint ? b.u64() : static_cast<uint64_t>(b.AsInt64());
  uint64_t s = x + y;
  switch (k) {
    // Only the low byte is kept, so 127 plus 1 gives 0x80, which reads back as -128.
    case Kind::Int8: return Value::Int8(static_cast<int8_t>(static_cast<uint8_t>(s)));
    case Kind::Int: return Value::Int(static_cast<int64_t>(s));
    case Kind::Uint: return Value::Uint(s);
    default: return Value::Int64(static_cast<int64_t>(s));
  }
}

// A set value replaces any pending addition or appends on the same field, so a set after an add
// leaves only the set value.
void MutationBase::set_value_at(size_t i, Value v) {
  values_[i] = std::move(v);
  if (!adds_.empty()) adds_[i].reset();
  if (!appends_.empty()) appends_[i].clear();
}

std::pair<Value, bool> MutationBase::get_value_at(size_t i) const {
  if (values_[i]) return {*values_[i], true};
  // An unset field answers its kind's zero with false, so callers can tell unset apart from
  // set-to-zero.
  return {ZeroValue(meta_->fields[i].kind), false};
}

void MutationBase::add_value_at(size_t i, const Value& delta) {
  if (adds_.empty()) adds_.resize(values_.size());
  Kind k = meta_->fields[i].add_kind();
  // Additions accumulate from the zero of the addition kind: adding 5 and then -2 to an Int field
  // leaves a pending 3.
  if (adds_[i]) adds_[i] = WrappingAdd(k, *adds_[i], delta);
  else adds_[i] = WrappingAdd(k, ZeroValue(k), delta);
}

void MutationBase::append_values_at(size_t i, const std::vector<std::string>& vs) {
  if (appends_.empty()) appends_.resize(values_.size());
  for (const auto& v : vs) appends_[i].push_back(v);
}

std::pair<std::vector<std::string>, bool> MutationBase::appended_at(size_t i) const {
  if (appends_.empty() || appends_[i].empty()) return {{}, false};
  return {appends_[i], true};
}

void MutationBase::clear_at(size_t i) {
  values_[i].reset();
  if (!adds_.empty()) adds_[i].reset();
  if (!appends_.empty()) appends_[i].clear();
  cleared_[i] = true;
}

void MutationBase::reset_at(size_t i) {
  values_[i].reset();
  if (!adds_.empty()) adds_[i].reset();
  if (!appends_.empty()) appends_[i].clear();
  // The cleared bit is reset only for optional fields, the ones ClearField accepts.
  if (meta_->fields[i].optional) cleared_[i] = false;
}

// The op must include UpdateOne, and both an id and a loader must be set. The loader is passed
// done_, so a OnceLoader that has not yet read refuses after the save.
Result<std::optional<Value>> MutationBase::old_value_at(const Context& ctx, size_t i) {
  std::string name = "Old" + std::string(meta_->fields[i].name);
  if (!op_.Is(OpUpdateOne)) return Error(name + " is only allowed on UpdateOne operations");
  if (!id_ || !old_) return Error(name + " requires an ID field in the mutation");
  auto rec = old_(ctx, done_);
  if (!rec.ok()) return Error("querying old value for " + name + ": " + rec.error().text(), rec.error());
  if (!*rec) return Error("querying old value for " + name + ": no record");
  return (*rec)->FieldValue(i);
}

Status MutationBase::CheckKind(const FieldMeta& f, Kind want, const Value& v) const {
  if (v.kind() != want)
    return Error("unexpected type " + std::string(v.TypeName()) + " for field " + std::string(f.column));
  return Ok();
}

Status MutationBase::SetField(std::string_view name, const Value& v) {
  int i = meta_->FieldIndex(name);
  // The value's kind must equal the field's exactly; an Int64 value for an Int field is refused.
  if (i < 0) return Error("unknown " + std::string(meta_->name) + " field " + std::string(name));
  const FieldMeta& f = meta_->fields[i];
  if (auto st = CheckKind(f, f.kind, v); !st.ok()) return st;
  set_value_at(i, v);
  return Ok();
}

std::pair<Value, bool> MutationBase::Field(std::string_view name) const {
  int i = meta_->FieldIndex(name);
  if (i < 0) return {Value(), false};
  return get_value_at(i);
}

std::vector<std::string> MutationBase::Fields() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < values_.size(); ++i)
    if (values_[i]) out.emplace_back(meta_->fields[i].column);
  return out;
}

Result<Value> MutationBase::OldField(const Context& ctx, std::string_view name) {
  int i = meta_->FieldIndex(name);
  if (i < 0) return Error("unknown " + std::string(meta_->name) + " field " + std::string(name));
  auto v = old_value_at(ctx, i);
  if (!v.ok()) return v.error();
  return v->value_or(Value());
}

std::vector<std::string> MutationBase::AddedFields() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < adds_.size(); ++i)
    if (adds_[i]) out.emplace_back(meta_->fields[i].column);
  return out;
}

std::pair<Value, bool> MutationBase::AddedField(std::string_view name) const {
  int i = meta_->FieldIndex(name);
  // Non-numeric fields answer as unknown. A numeric field with no pending addition answers the
  // zero of its addition kind with false.
  if (i < 0 || !meta_->fields[i].numeric()) return {Value(), false};
  if (const auto& a = addition_at(i)) return {*a, true};
  return {ZeroValue(meta_->fields[i].add_kind()), false};
}

Status MutationBase::AddField(std::string_view name, const Value& v) {
  int i = meta_->FieldIndex(name);
  // Unsigned fields take their delta as plain Int, so a negative delta subtracts from a Uint field
  // through wrap-around.
  if (i < 0 || !meta_->fields[i].numeric())
    return Error("unknown " + std::string(meta_->name) + " numeric field " + std::string(name));
  const FieldMeta& f = meta_->fields[i];
  if (auto st = CheckKind(f, f.add_kind(), v); !st.ok()) return st;
  add_value_at(i, v);
  return Ok();
}

std::vector<std::string> MutationBase::ClearedFields() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < meta_->fields.size(); ++i)
    if (cleared_[i]) out.emplace_back(meta_->fields[i].column);
  return out;
}

bool MutationBase::FieldCleared(std::string_view name) const {
  int i = meta_->FieldIndex(name);
  return i >= 0 && cleared_[i];
}

Status MutationBase::ClearField(std::string_view name) {
  int i = meta_->FieldIndex(name);
  if (i < 0 || !meta_->fields[i].optional)
    return Error("unknown " + std::string(meta_->name) + " nullable field " + std::string(name));
  clear_at(i);
  return Ok();
}

Status MutationBase::ResetField(std::string_view name) {
  int i = meta_->FieldIndex(name);
  if (i < 0) return Error("unknown " + std::string(meta_->name) + " field " + std::string(name));
  reset_at(i);
  return Ok();
}

// MutationBase knows no edges, so every edge name is refused.
Status MutationBase::ClearEdge(std::string_view name) {
  return Error("unknown " + std::string(meta_->name) + " unique edge " + std::string(name));
}

Status MutationBase::ResetEdge(std::string_view name) {
  return Error("unknown " + std::string(meta_->name) + " edge " + std::string(name));
}

}  // namespace kvz::ent
