#pragma once
// KVZ_MODEL: the base of most persisted records: key, time stamps and the
// soft-delete time (set: the row counts as deleted; never in JSON).
#include <cstdint>
#include <optional>

#include "utils/record/record.h"
#include "utils/time.h"

namespace kvz::global {

struct KVZ_MODEL {
  uint64_t ID = 0;
  Time CreatedAt;
  Time UpdatedAt;
  std::optional<Time> DeletedAt;
};

}  // namespace kvz::global

KVZ_RECORD(kvz::global::KVZ_MODEL,
  KVZ_FIELD(kvz::global::KVZ_MODEL, ID).key("ID").sql("primaryKey"),
  KVZ_FIELD(kvz::global::KVZ_MODEL, CreatedAt).key("CreatedAt"),
  KVZ_FIELD(kvz::global::KVZ_MODEL, UpdatedAt).key("UpdatedAt"),
  KVZ_FIELD(kvz::global::KVZ_MODEL, DeletedAt).key("DeletedAt").nojson().with(kvz::record::kNoYaml).sql("index;softDelete"));
