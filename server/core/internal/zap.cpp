/*
 * Builds the process logger's cores. GetZapCores walks the levels from the section's transport
 * level up to Fatal. For each level, GetEncoderCore pairs three things: the encoder the zap
 * section selects, a writer from GetWriteSyncer, and a filter that admits only that level. The
 * writer is a daily file named after the level, wrapped in a console copy when log-in-console is
 * set. A level whose writer cannot be made is reported on standard output and left out, so the
 * returned vector can hold fewer cores than levels.
 */
#include "core/internal/zap.h"

#include <cstdio>
#include <ctime>

#include <fmt/format.h>

namespace kvz::core::internal {
namespace {

class EncoderCore : public global::Core {
 public:
  EncoderCore(std::unique_ptr<Encoder> enc, std::shared_ptr<WriteSyncer> out, LevelEnabler enabler)
      : enc_(std::move(enc)), out_(std::move(out)), enabler_(std::move(enabler)) {}

  bool Enabled(global::Level l) const override { return enabler_(l); }

  void Write(const global::Entry& e) override {
    // The file writer returns a failed Status instead of throwing, so the entry is lost and only
    // this standard-error line records it.
    if (auto st = out_->Write(enc_->Encode(e)); !st) {
      // The caller never sees a failed write; standard error does.
      std::time_t now = std::time(nullptr);
      std::tm tm{};
      gmtime_r(&now, &tm);
      std::string line = fmt::format("{:04d}-{:02d}-{:02d} {:02d}:{:02d}:{:02d} UTC write error: {}\n",
                                     tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min,
                                     tm.tm_sec, st.error().text());
      std::fwrite(line.data(), 1, line.size(), stderr);
    }
  }

  void Sync() override { out_->Sync(); }

 private:
  std::unique_ptr<Encoder> enc_;
  std::shared_ptr<WriteSyncer> out_;
  LevelEnabler enabler_;
};

}  // namespace

LevelEnabler GetLevelPriority(global::Level level) {
  // An exact match rather than a threshold, so an error entry lands only in error.log and not in
  // every lower level's file too.
  return [level](global::Level l) { return l == level; };
}

Result<std::shared_ptr<WriteSyncer>> GetWriteSyncer(const ZapEnv& env, std::string_view level_name) {
  // An empty name or one containing '/' would put the file outside its date directory, so it is
  // refused before any file is made.
  if (level_name.empty() || level_name.find('/') != std::string_view::npos)
    return Error(fmt::format("invalid log file name {:?}", std::string(level_name) + ".log"));
  std::shared_ptr<WriteSyncer> file = std::make_shared<DailyFileWriter>(
      env.zap.Director, std::string(level_name) + ".log", env.zap.MaxAge, env.clock);
  if (!env.zap.LogInConsole) return file;
  // Tests inject their own sink through env.console; otherwise each copy goes through the locked
  // standard-output write.
  ConsoleSink console = env.console ? env.console : ConsoleSink(WriteStdout);
  return std::shared_ptr<WriteSyncer>(std::make_shared<ConsoleCopyWriter>(std::move(console), std::move(file)));
}

std::shared_ptr<global::Core> GetEncoderCore(const ZapEnv& env, global::Level level, LevelEnabler enabler) {
  auto writer = GetWriteSyncer(env, global::LevelName(level));
  if (!writer) {
    std::string msg = fmt::format("Get Write Syncer Failed err:{}", writer.error().text());
    WriteStdout(msg);
    return nullptr;
  }
  return std::make_shared<EncoderCore>(GetEncoder(env.zap), std::move(*writer), std::move(enabler));
}

std::vector<std::shared_ptr<global::Core>> GetZapCores(ZapEnv& env) {
  std::vector<std::shared_ptr<global::Core>> cores;
  int from = static_cast<int>(env.zap.TransportLevel());
  // Relies on the levels being consecutive up to Fatal. For example, "warn" yields warn, error,
  // dpanic, panic and fatal, which is five cores.
  for (int l = from; l <= static_cast<int>(global::Level::Fatal); ++l) {
    auto level = static_cast<global::Level>(l);
    if (auto core = GetEncoderCore(env, level, GetLevelPriority(level))) cores.push_back(std::move(core));
  }
  return cores;
}

}  // namespace kvz::core::internal
