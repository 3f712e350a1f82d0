#include "initialize/steps.h"

#include <cstdlib>
#include <filesystem>

#include "config/config.h"
#include "core/server.h"
#include "core/zap.h"
#include "global/ent.h"
#include "model/system/ent/client.h"
#include "global/config.h"
#include "global/log.h"
#include "initialize/gorm.h"
#include "initialize/timer.h"

namespace kvz::initialize::steps {

void InitLogger() {
  // Built from a copy of the section; the copy's level, lower-cased by the
  // build, is published so that readers see the form the logger uses.
  config::Zap zap = global::KVZ_CONFIG()->Zap;
  global::SetLogger(core::Zap(zap));
  global::ChangeConfig([&](config::Server& s) { s.Zap.Level = zap.Level; });
}

Status OpenEntityStore() {
  auto cfg = global::KVZ_CONFIG();
  std::string file =
      (std::filesystem::path(cfg->Sqlite.Path) / (cfg->Sqlite.Dbname + ".db")).lexically_normal().string();
  auto client = ent::Open("sqlite3", "file:" + file + "?_fk=1");
  if (!client.ok()) return client.error();
  global::SetEntDB(*client);
  return {};
}

void CloseEntityStore() {
  if (auto client = global::KVZ_ENT_DB()) {
    (void)client->Close();
    global::SetEntDB(nullptr);
  }
}

void InitMainDB() { initialize::StartMainDB(); }
void InitTimers() { initialize::Timer(); }
void InitDBList() { initialize::StartDBList(); }
bool MainDBPresent() { return initialize::HasMainDB(); }

Status RegisterTables() { return initialize::RegisterTables(); }
void CloseMainDB() { initialize::CloseMainDB(); }

Status MenuConfigInit() { return initialize::MenuConfigInit(); }
void AdministratorAuthoritiesInit() {
  // A half-imported role menu is not served either.
  if (!initialize::AdministratorAuthoritiesInit().ok()) {
    global::KVZ_LOG().Sync();
    std::exit(1);
  }
}

// Redis, the blacklist, routes, static trees, host modules and the
// listener; returns when the listener has stopped.
Status Serve() { return core::RunWindowsServer(); }

}  // namespace kvz::initialize::steps
