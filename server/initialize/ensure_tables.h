#pragma once
// "ensure_tables_created": the initialiser that runs after every other one
// in the database set-up: it makes the tables still missing and then runs
// the module-route registrations that waited for the database.
#include <functional>

#include "service/system/sys_initdb.h"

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

// The route registrations put off while no database exists: the module
// frame installs these (whether any wait, and running them).
std::function<bool()>& HasPaddingFunHook();
std::function<void()>& OnDbConnectedHook();

}  // namespace kvz::initialize
