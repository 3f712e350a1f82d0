#pragma once
// "ensure_tables_created": the initialiser that runs after every other one
// in the database set-up: it makes the tables still missing and then runs
// the module-route registrations that waited for the database.
#include <functional>

#include "service/system/sys_initdb.h"
#include "utils/orm/db.h"

namespace kvz::initialize {

class EnsureTables : public service::system::SubInitializer {
 public:
  bool DataInserted(const service::system::InitContext& ctx) override;
  Result<service::system::InitContext> InitializeData(const service::system::InitContext& ctx) override;
  std::string InitializerName() const override { return "ensure_tables_created"; }
  Result<service::system::InitContext> MigrateTable(const service::system::InitContext& ctx) override;
  bool TableCreated(const service::system::InitContext& ctx) override;
};

inline constexpr int kEnsureTablesOrder = 99999;

// The indexes that the long lists and the look-ups read through: the
// soft-delete condition first, then the filter and sort columns. Added to
// the tables that exist (databases made before they were known get them at
// the next start); an index already there is left as it is.
Status MigrateListIndexes(const orm::DB& db);

// The route registrations put off while no database exists: the module
// frame installs these (whether any wait, and running them).
std::function<bool()>& HasPaddingFunHook();
std::function<void()>& OnDbConnectedHook();

}  // namespace kvz::initialize
