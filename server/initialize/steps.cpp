#include "initialize/steps.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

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

namespace {

// The store's file, or nothing while the configuration names none: an
// empty db-name would make a stray ".db" in the workspace. An empty path
// is the workspace itself, as for the main SQLite database.
std::optional<std::string> EntityStoreFile(const config::Sqlite& s) {
  if (s.Dbname.empty()) return std::nullopt;
  return (std::filesystem::path(s.Path) / (s.Dbname + ".db")).lexically_normal().string();
}

Result<std::shared_ptr<ent::Client>> OpenStoreFile(const std::string& file) {
  auto client = ent::Open("sqlite3", "file:" + file + "?_fk=1");
  if (!client.ok()) return client.error();
  return *client;
}

}  // namespace

Status OpenEntityStore() {
  if (auto file = EntityStoreFile(global::KVZ_CONFIG()->Sqlite)) {
    auto client = OpenStoreFile(*file);
    if (!client.ok()) return client.error();
    global::SetEntDB(*client);
    return {};
  }
  // Not named yet: opened at first use once the configuration names it
  // (the first-run set-up of a SQLite database writes it).
  global::SetEntOpener([]() -> std::shared_ptr<ent::Client> {
    auto file = EntityStoreFile(global::KVZ_CONFIG()->Sqlite);
    if (!file) return nullptr;
    auto client = OpenStoreFile(*file);
    if (!client.ok()) {
      global::KVZ_LOG().Error("failed opening connection to sqlite", {global::Err(client.error())});
      return nullptr;
    }
    return *client;
  });
  return {};
}

void CloseEntityStore() {
  global::SetEntOpener(nullptr);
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
