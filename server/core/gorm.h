#pragma once
// The openers of the relational databases: the main one chosen by
// system.db-type into KVZ_DB, the db-list entries into KVZ_DBList.
//
// Each opener answers a handle, an empty handle (absent: the section is not
// configured, or a MySQL, SQL Server or PostgreSQL server could not be
// reached), or an error, which ends start-up (an SQLite or Oracle section or
// a db-list entry that cannot be opened).
#include <string>

#include "config/gorm.h"
#include "utils/error.h"
#include "utils/orm/db.h"

namespace kvz::core {

Result<orm::DB> Gorm();
Result<orm::DB> GormMysql();
Result<orm::DB> GormMssql();
Result<orm::DB> GormPgSql();
Result<orm::DB> GormOracle();
Result<orm::DB> GormSqlite();

Result<orm::DB> GormMysqlByConfig(const config::GeneralDB& m);
Result<orm::DB> GormMssqlByConfig(const config::GeneralDB& m);
Result<orm::DB> GormPgSqlByConfig(const config::GeneralDB& m);
Result<orm::DB> GormOracleByConfig(const config::GeneralDB& m);

// Fills KVZ_DBList; the entry "system" replaces KVZ_DB. An error ends
// start-up.
Status DBList();

// The text with every occurrence of the secret replaced by a mask, for
// errors that may quote a connection text.
std::string Scrub(std::string text, const std::string& secret);

}  // namespace kvz::core
