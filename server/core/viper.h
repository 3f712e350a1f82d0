#pragma once
// The configuration file: reading it at start, watching its directory and
// reloading it on every change, and writing the whole record back.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "global/config.h"
#include "utils/error.h"

namespace kvz::config {
struct Server;
}

namespace kvz::core {

// The handle of the configuration file (KVZ_VP). Its settings are the YAML
// document last read from the file, with the sections set on it since.
class ViperFile final : public global::ConfigFile {
 public:
  // The path is kept as given for messages; the file itself is located
  // once, here, so that entering the workspace later never makes a relative
  // path name another file.
  explicit ViperFile(std::string path);
  ~ViperFile() override;
  ViperFile(const ViperFile&) = delete;
  ViperFile& operator=(const ViperFile&) = delete;

  const std::string& Path() const override { return path_; }
  const std::string& AbsolutePath() const { return abs_path_; }

  // Reads and parses the file; on success its document becomes the
  // settings. Errors: "open config.yaml: no such file or directory",
  // "While parsing config: ...".
  Status ReadInConfig();
  // Reads and parses the file without touching the settings.
  Result<YAML::Node> ReadFile() const;
  // Replaces the settings (after a reload that was accepted).
  void SetSettings(YAML::Node doc);
  // A copy of the settings.
  YAML::Node Settings() const;

  // Puts a value under a top-level key (replacing the key in any letter
  // case). It lasts until the next write or reload replaces the settings.
  void Set(const std::string& key, const YAML::Node& value);
  // Writes the settings into the file, in YAML.
  Status WriteConfig();
  // StructToMap of the record, every section set in place, one write; the
  // settings change only when the file was written.
  Status WriteRecord(const config::Server& record) override;

  // Starts watching the file's directory (and a symbolic link's target
  // directory); on_change runs on the watcher's own task after each change
  // of the file. Removing the file ends the watch.
  Status Watch(std::function<void()> on_change);
  void StopWatching();
  bool Watching() const { return watching_.load(); }

 private:
  void Loop();
  // The settings with each of the sections put in place of its key (in any
  // letter case), as a new document; the caller holds mu_.
  YAML::Node WithSections(const std::vector<std::pair<std::string, YAML::Node>>& sections) const;

  std::string path_;
  std::string abs_path_;
  mutable std::mutex mu_;  // guards settings_
  YAML::Node settings_;

  std::function<void()> on_change_;
  int inotify_fd_ = -1;
  int link_wd_ = -1;   // the file's directory
  int real_wd_ = -1;   // the directory of a link's target, when elsewhere
  std::string real_;   // where the link chain currently ends
  int stop_fd_ = -1;
  std::thread thread_;
  std::atomic<bool> watching_{false};
};

// Decodes settings over a copy of base (keys the settings do not hold keep
// base's values). The error lists every value that could not be read; the
// others are decoded into out all the same.
Status DecodeConfig(const YAML::Node& settings, config::Server& out);

// The change handler: re-reads the file under the writer lock and, when it
// reads, parses and decodes cleanly and its jwt durations parse, publishes
// the new record; otherwise the error is logged and the last good record
// stays in force. Writes "config file changed: <name>" first.
void OnConfigChange(ViperFile& vp);

// Start-up: prints the path, reads the file (status 2 with "Fatal error
// config file: ..." when it cannot be read or parsed), decodes it into
// KVZ_CONFIG (a decoding error is printed and start-up goes on), sets
// autocode.root to the parent of the current directory, starts the watch.
std::shared_ptr<ViperFile> Viper(const std::string& path);

// The absolute form of "..": the parent of the current directory, or empty
// text when the current directory cannot be read.
std::string ParentOfCurrentDir();

}  // namespace kvz::core
