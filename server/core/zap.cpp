#include "core/zap.h"

#include <cstdio>
#include <sys/stat.h>

#include <fmt/format.h>

#include "utils/directory.h"

namespace kvz::core {

std::shared_ptr<global::Logger> Zap(config::Zap& zap, const ZapOptions& options) {
  // A failure to make it is not reported here: the writers' own opens then
  // fail, and their errors go to standard error.
  auto exists = utils::PathExists(zap.Director);
  if (!exists.ok() || !*exists) {
    internal::WriteStdout(fmt::format("create {} directory\n", zap.Director));
    ::mkdir(zap.Director.c_str(), 0777);
  }
  internal::ZapEnv env{zap, options.clock, options.console};
  auto cores = internal::GetZapCores(env);
  zap.Level = env.zap.Level;
  auto logger = std::make_shared<global::Logger>(std::move(cores), zap.ShowLine);
  if (options.clock) logger->SetClock(options.clock);
  return logger;
}

}  // namespace kvz::core
