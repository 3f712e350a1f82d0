/*
 * Request and reply records for the generator and history routes, and their JSON binding.
 * KVZ_RECORD names each serialized field, and .key() sets the camelCase names that the client
 * sends or receives.
 */
#pragma once
// AutoCodeApi: the handlers of the generator routes of the group autoCode
// (discovery, preview, generation, packages; the plug-in handlers are
// AutoCodePlugApi's). AutoCodeHistoryApi: the history routes.
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/context.h"
#include "core/typed/reply.h"
#include "model/common/request.h"
#include "model/system/request/sys_auto_code.h"
#include "model/system/response/sys_auto_code.h"
#include "model/system/sys_auto_code.h"
#include "model/system/sys_auto_code_struct.h"

namespace kvz::v1::system {

// The query of the discovery routes, read leniently (a missing dbName is
// the main database's).
struct AutoCodeDbQuery {
  // Bound as businessDB, dbName and tableName, but the handlers read these values from the context
  // query, not from this struct.
  std::string BusinessDB;
  std::string DbName;
  std::string TableName;
};

// One configured extra database, as getDB lists it.
struct AutoCodeDbListEntry {
  std::string AliasName;
  std::string DbName;
  // Copied from the configuration entry. getDB lists disabled entries too, with this flag set.
  bool Disable = false;
  // Serialized under the all-lowercase key dbtype.
  std::string DbType;
};

struct AutoCodeDbsReply {
  // Databases found on the businessDB connection, apart from dbList, which comes from
  // configuration.
  std::vector<model::system::response::Db> dbs;
  std::vector<AutoCodeDbListEntry> dbList;
};
struct AutoCodeTablesReply {
  std::vector<model::system::response::Table> tables;
};
struct AutoCodeColumnsReply {
  std::vector<model::system::response::Column> columns;
};
struct AutoCodePreviewReply {
  // Preview texts returned by the service, serialized as one object whose keys std::map keeps
  // sorted.
  std::map<std::string, std::string> autoCode;
};
struct AutoCodePackagesReply {
  std::vector<model::system::SysAutoCode> pkgs;
};
struct AutoCodeMetaReply {
  std::string meta;
};

struct AutoCodeApi {
  typed::Reply<AutoCodeDbsReply> GetDB(const AutoCodeDbQuery& q, http::Context& c);
  typed::Reply<AutoCodeTablesReply> GetTables(const AutoCodeDbQuery& q, http::Context& c);
  typed::Reply<AutoCodeColumnsReply> GetColumn(const AutoCodeDbQuery& q, http::Context& c);
  typed::Reply<AutoCodePreviewReply> PreviewTemp(model::system::AutoCodeStruct a);
  // Returns typed::Written because it sets the headers and body on the context itself.
  typed::Written CreateTemp(model::system::AutoCodeStruct a, http::Context& c);
  typed::Message CreatePackage(const model::system::SysAutoCode& pkg);
  typed::Reply<AutoCodePackagesReply> GetPackage();
  typed::Message DelPackage(const model::system::SysAutoCode& pkg);
};

struct AutoCodeHistoryApi {
  typed::Reply<AutoCodeMetaReply> First(const request::GetById& info);
  typed::Message RollBack(const model::system::request::RollBack& info);
  typed::Message Delete(const request::GetById& info);
  typed::Reply<typed::Page<model::system::response::AutoCodeHistory>> GetList(
      const model::system::request::SysAutoHistory& search);
};

// The msg header text of the generation route: a URL query component.
std::string QueryEscape(std::string_view s);

}  // namespace kvz::v1::system

// Shortens the namespace in the records below and is undefined right after them.
#define KVZ_V1 kvz::v1::system
// Each .key() maps a capitalized member onto the camelCase query name.
KVZ_RECORD(KVZ_V1::AutoCodeDbQuery, KVZ_FIELD(KVZ_V1::AutoCodeDbQuery, BusinessDB).key("businessDB"),
           KVZ_FIELD(KVZ_V1::AutoCodeDbQuery, DbName).key("dbName"),
           KVZ_FIELD(KVZ_V1::AutoCodeDbQuery, TableName).key("tableName"));
KVZ_RECORD(KVZ_V1::AutoCodeDbListEntry, KVZ_FIELD(KVZ_V1::AutoCodeDbListEntry, AliasName).key("aliasName"),
           KVZ_FIELD(KVZ_V1::AutoCodeDbListEntry, DbName).key("dbName"),
           KVZ_FIELD(KVZ_V1::AutoCodeDbListEntry, Disable).key("disable"),
           KVZ_FIELD(KVZ_V1::AutoCodeDbListEntry, DbType).key("dbtype"));
KVZ_RECORD(KVZ_V1::AutoCodeDbsReply, KVZ_FIELD(KVZ_V1::AutoCodeDbsReply, dbs), KVZ_FIELD(KVZ_V1::AutoCodeDbsReply, dbList));
KVZ_RECORD(KVZ_V1::AutoCodeTablesReply, KVZ_FIELD(KVZ_V1::AutoCodeTablesReply, tables));
KVZ_RECORD(KVZ_V1::AutoCodeColumnsReply, KVZ_FIELD(KVZ_V1::AutoCodeColumnsReply, columns));
KVZ_RECORD(KVZ_V1::AutoCodePreviewReply, KVZ_FIELD(KVZ_V1::AutoCodePreviewReply, autoCode));
KVZ_RECORD(KVZ_V1::AutoCodePackagesReply, KVZ_FIELD(KVZ_V1::AutoCodePackagesReply, pkgs));
KVZ_RECORD(KVZ_V1::AutoCodeMetaReply, KVZ_FIELD(KVZ_V1::AutoCodeMetaReply, meta));
#undef KVZ_V1
