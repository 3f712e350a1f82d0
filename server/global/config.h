#pragma once
// KVZ_CONFIG and KVZ_VP: the live configuration record and the handle of
// the file it was read from.
//
// The record is immutable once published. A reader takes one snapshot per
// decision and reads every key it needs from that snapshot:
//
//   auto cfg = global::KVZ_CONFIG();
//   if (cfg->System.Env == "develop") ...
//
// Every change (a reload, a write-back, a normalisation at start) builds a
// new record and publishes it in one step; writers are serialised by one
// lock, held from the copy until the file is written.
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "utils/error.h"

namespace kvz::config {
struct Server;
}

namespace kvz::global {

// The current record; never null (an empty record until start-up reads the
// file).
std::shared_ptr<const config::Server> KVZ_CONFIG();

// The writer lock. Hold it from taking the copy to publishing it (and, for
// a write-back, until the file is written).
std::unique_lock<std::mutex> LockConfigWriter();

// Replaces the current record. The caller holds the writer lock.
void PublishConfig(std::shared_ptr<const config::Server> next);

// The configuration file, through which the record is written back.
class ConfigFile {
 public:
  virtual ~ConfigFile() = default;
  // The path as it was given at start (relative paths stay relative).
  virtual const std::string& Path() const = 0;
  // Writes the whole record into the file, every section and key, and
  // makes the record the handle's settings. The caller holds the writer
  // lock.
  virtual Status WriteRecord(const config::Server& record) = 0;
};

// The handle; null until start-up has read the file.
std::shared_ptr<ConfigFile> KVZ_VP();
void SetVP(std::shared_ptr<ConfigFile> vp);

// Copies the current record, lets change() edit the copy and publishes it,
// all under the writer lock; nothing is written to the file.
void ChangeConfig(const std::function<void(config::Server&)>& change);

// The write-back: like ChangeConfig, then writes the whole new record into
// the configuration file while still holding the lock, so that the reload
// its own write causes cannot interleave. The record stays published when
// the write fails; the write's error is the result. Without a file handle
// the result is an error and nothing changes.
Status WriteBackConfig(const std::function<void(config::Server&)>& change);

}  // namespace kvz::global
