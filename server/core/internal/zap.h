#pragma once
// Builders of the process logger's cores: one core per level from the
// configured one up to fatal, each writing its own level's daily file.
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "config/zap.h"
#include "core/internal/zap_encoder.h"
#include "core/internal/zap_writer.h"
#include "global/logger.h"
#include "utils/error.h"

namespace kvz::core::internal {

// What the builders read: the zap section and, for tests, the clock that
// picks each file's day and the sink of the standard-output copy.
struct ZapEnv {
  config::Zap zap;
  Clock clock;          // empty: the system clock
  ConsoleSink console;  // empty: standard output
};

using LevelEnabler = std::function<bool(global::Level)>;

// A filter that accepts exactly the given level.
LevelEnabler GetLevelPriority(global::Level level);

// The writer of one level's files (<director>/<date>/<level>.log), with the
// standard-output copy first when zap.log-in-console is set.
Result<std::shared_ptr<WriteSyncer>> GetWriteSyncer(const ZapEnv& env, std::string_view level_name);

// One core writing the entries the filter accepts into the level's file;
// null when the level's writer could not be made (after printing
// "Get Write Syncer Failed err:%v").
std::shared_ptr<global::Core> GetEncoderCore(const ZapEnv& env, global::Level level, LevelEnabler enabler);

// The cores from the configured level up to fatal, in ascending order. The
// section's level is lower-cased in env.zap on the way.
std::vector<std::shared_ptr<global::Core>> GetZapCores(ZapEnv& env);

}  // namespace kvz::core::internal
