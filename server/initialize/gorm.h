#pragma once
// The admin tables at start (RegisterTables) and the menu-file pick-up.
#include <functional>
#include <string>

#include "utils/error.h"
#include "utils/orm/db.h"

namespace kvz::initialize {

// Start-up steps. KVZ_DB from system.db-type; a section that cannot be
// opened where that ends start-up writes the error to standard error and
// ends the process with status 2.
void StartMainDB();
// KVZ_DBList (the entry "system" replaces KVZ_DB); an entry that cannot be
// opened ends the process with status 2.
void StartDBList();
bool HasMainDB();
void CloseMainDB();
// KVZ_REDIS when system.use-redis or system.use-multipoint is set.
void StartRedis();

// Migrates the admin tables in KVZ_DB in one request; logs "register table
// failed" (with the error) or "register table success".
Status RegisterTables();
// The same migration on a given handle (the set-up and tests use it).
Status MigrateRegisteredTables(const orm::DB& db);

// The menu file to import: the working-directory file when it is non-empty,
// else the one under dir when it is non-empty, else none ("").
std::string PickMenuFile(const std::string& name, const std::string& etc_dir = "/etc/rx-wayside");

// Where the picked files go; the menus service installs its importers here.
// Until then they accept every file and do nothing.
std::function<Status(const std::string& path)>& ImportMenuConfigHook();
std::function<Status(const std::string& path)>& ImportAdministratorAuthoritiesHook();

// menu_config.yaml; on an import error logs "failed to import menu config".
Status MenuConfigInit();
// admin_menu_config.yaml; on an import error logs "failed to import admin
// menu config".
Status AdministratorAuthoritiesInit();

}  // namespace kvz::initialize
