#pragma once
// Everything the generated entities build on.
#include <any>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/system/ent/builders.h"
#include "model/system/ent/config.h"
#include "model/system/ent/context.h"
#include "model/system/ent/errors.h"
#include "model/system/ent/hook.h"
#include "model/system/ent/meta.h"
#include "model/system/ent/migrate/schema.h"
#include "model/system/ent/mutation.h"
#include "model/system/ent/query.h"
#include "model/system/ent/record.h"
#include "model/system/ent/sql/builder.h"
#include "model/system/ent/tx.h"

namespace kvz::ent {

// The create and update default of the time fields.
inline kvz::Time NowDefault() { return kvz::Time::Now(); }
// The id validator: a set id must be at least 1.
Status PositiveID(int64_t id);

}  // namespace kvz::ent
