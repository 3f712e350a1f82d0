/*
 * Declares the dictionary, dictionary-entry, operation-log, generator-package, generator-history,
 * assistant-option and policy-rule records, and registers their fields with KVZ_RECORD after the
 * namespace in the same way as identity.h. A dictionary lists its entries, which point back by
 * SysDictionaryID. An operation record holds the user named by UserID by value, which is why
 * identity.h is included. The policy rule table is the one record whose rows are kept unique by an
 * index over all its text columns.
 */
#pragma once
// The console's other persisted records: dictionaries, operation records,
// generator packages and history, the assistant's key and the policy rules.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/system/identity.h"

namespace kvz::model::system {

struct SysDictionaryDetail {
  global::KVZ_MODEL Model;
  std::string Label;
  int64_t Value = 0;
  // optional, so a row or a search filter built from it can tell "not given" apart from false;
  // SysDictionary.Status works the same way.
  std::optional<bool> Status;
  int64_t Sort = 0;
  // Holds the owning dictionary's id, stored under the column sys_dictionary_id.
  int64_t SysDictionaryID = 0;
  static constexpr std::string_view TableName() { return "sys_dictionary_details"; }
};

struct SysDictionary {
  global::KVZ_MODEL Model;
  std::string Name;
  std::string Type;
  std::optional<bool> Status;
  std::string Desc;
  // nocolumn; the entries are tied to this dictionary by their SysDictionaryID.
  std::vector<SysDictionaryDetail> SysDictionaryDetails;
  static constexpr std::string_view TableName() { return "sys_dictionaries"; }
};

struct SysOperationRecord {
  global::KVZ_MODEL Model;
  std::string Ip;
  std::string Method;
  std::string Path;
  int64_t Status = 0;
  // Request duration as a nanosecond count: 1.5 ms is stored in the struct as 1500000.
  std::chrono::nanoseconds Latency{0};
  std::string Agent;
  std::string ErrorMessage;
  std::string Body;
  std::string Resp;
  int64_t UserID = 0;
  // The user named by UserID, held by value, nocolumn and kept out of YAML by kNoYaml.
  SysUser User;
};

struct SysAutoCode {
  global::KVZ_MODEL Model;
  std::string PackageName;
  std::string Label;
  std::string Desc;
};

struct SysAutoCodeHistory {
  global::KVZ_MODEL Model;
  std::string Package;
  std::string BusinessDB;
  // A data member named TableName, so this struct cannot also have the static TableName() the
  // other records use; it is stored under the column table_name.
  std::string TableName;
  std::string RequestMeta;
  std::string AutoCodePath;
  std::string InjectionMeta;
  std::string StructName;
  std::string StructCNName;
  std::string ApiIDs;
  int64_t Flag = 0;
};

struct SysChatGptOption {
  std::string SK;
};

// One policy rule row; the table keeps its fixed name under any prefix.
struct CasbinRule {
  // Primary key, auto-incremented.
  uint64_t ID = 0;
  std::string Ptype;
  // Ptype and V0 to V5 are each capped at size 100, and all seven belong to idx_casbin_rule, so
  // two rows with the same seven texts cannot both be stored.
  std::string V0, V1, V2, V3, V4, V5;
  static constexpr std::string_view TableName() { return "casbin_rule"; }
};

}  // namespace kvz::model::system

// Same shorthand as identity.h, which undefines its own, so this definition starts fresh and is
// undefined again at the end.
#define KVZ_S kvz::model::system

KVZ_RECORD(KVZ_S::SysDictionaryDetail,
  KVZ_FIELD(KVZ_S::SysDictionaryDetail, Model).embedded(),
  KVZ_FIELD(KVZ_S::SysDictionaryDetail, Label).key("label").sql("comment:展示值"),
  KVZ_FIELD(KVZ_S::SysDictionaryDetail, Value).key("value").sql("comment:字典值"),
  KVZ_FIELD(KVZ_S::SysDictionaryDetail, Status).key("status").sql("comment:启用状态"),
  KVZ_FIELD(KVZ_S::SysDictionaryDetail, Sort).key("sort").sql("comment:排序标记"),
  KVZ_FIELD(KVZ_S::SysDictionaryDetail, SysDictionaryID).key("sysDictionaryID").column("sys_dictionary_id").sql("comment:关联标记"));

KVZ_RECORD(KVZ_S::SysDictionary,
  KVZ_FIELD(KVZ_S::SysDictionary, Model).embedded(),
  KVZ_FIELD(KVZ_S::SysDictionary, Name).key("name").sql("comment:字典名（中）"),
  KVZ_FIELD(KVZ_S::SysDictionary, Type).key("type").sql("comment:字典名（英）"),
  KVZ_FIELD(KVZ_S::SysDictionary, Status).key("status").sql("comment:状态"),
  KVZ_FIELD(KVZ_S::SysDictionary, Desc).key("desc").sql("comment:描述"),
  KVZ_FIELD(KVZ_S::SysDictionary, SysDictionaryDetails).key("sysDictionaryDetails").nocolumn());

// ErrorMessage and UserID use the snake-case keys error_message and user_id, unlike the camelCase
// keys of the other fields; Body and Resp are text columns.
KVZ_RECORD(KVZ_S::SysOperationRecord,
  KVZ_FIELD(KVZ_S::SysOperationRecord, Model).embedded(),
  KVZ_FIELD(KVZ_S::SysOperationRecord, Ip).key("ip").sql("comment:请求ip"),
  KVZ_FIELD(KVZ_S::SysOperationRecord, Method).key("method").sql("comment:请求方法"),
  KVZ_FIELD(KVZ_S::SysOperationRecord, Path).key("path").sql("comment:请求路径"),
  KVZ_FIELD(KVZ_S::SysOperationRecord, Status).key("status").sql("comment:请求状态"),
  KVZ_FIELD(KVZ_S::SysOperationRecord, Latency).key("latency").sql("comment:延迟"),
  KVZ_FIELD(KVZ_S::SysOperationRecord, Agent).key("agent").sql("comment:代理"),
  KVZ_FIELD(KVZ_S::SysOperationRecord, ErrorMessage).key("error_message").sql("comment:错误信息"),
  KVZ_FIELD(KVZ_S::SysOperationRecord, Body).key("body").sql("type:text;comment:请求Body"),
  KVZ_FIELD(KVZ_S::SysOperationRecord, Resp).key("resp").sql("type:text;comment:响应Body"),
  KVZ_FIELD(KVZ_S::SysOperationRecord, UserID).key("user_id").column("user_id").sql("comment:用户id"),
  KVZ_FIELD(KVZ_S::SysOperationRecord, User).key("user").with(kvz::record::kNoYaml).nocolumn());

KVZ_RECORD(KVZ_S::SysAutoCode,
  KVZ_FIELD(KVZ_S::SysAutoCode, Model).embedded(),
  KVZ_FIELD(KVZ_S::SysAutoCode, PackageName).key("packageName").sql("comment:包名"),
  KVZ_FIELD(KVZ_S::SysAutoCode, Label).key("label").sql("comment:展示名"),
  KVZ_FIELD(KVZ_S::SysAutoCode, Desc).key("desc").sql("comment:描述"));

// The four fields with explicit column names (business_db, table_name, struct_cn_name, api_ids)
// fix names that would otherwise be derived from the member names; omitempty fields are left out
// when empty.
KVZ_RECORD(KVZ_S::SysAutoCodeHistory,
  KVZ_FIELD(KVZ_S::SysAutoCodeHistory, Model).embedded(),
  KVZ_FIELD(KVZ_S::SysAutoCodeHistory, Package).key("package"),
  KVZ_FIELD(KVZ_S::SysAutoCodeHistory, BusinessDB).key("businessDB").column("business_db"),
  KVZ_FIELD(KVZ_S::SysAutoCodeHistory, TableName).key("tableName").column("table_name"),
  KVZ_FIELD(KVZ_S::SysAutoCodeHistory, RequestMeta).key("requestMeta").omitempty().sql("type:text"),
  KVZ_FIELD(KVZ_S::SysAutoCodeHistory, AutoCodePath).key("autoCodePath").omitempty().sql("type:text"),
  KVZ_FIELD(KVZ_S::SysAutoCodeHistory, InjectionMeta).key("injectionMeta").omitempty().sql("type:text"),
  KVZ_FIELD(KVZ_S::SysAutoCodeHistory, StructName).key("structName"),
  KVZ_FIELD(KVZ_S::SysAutoCodeHistory, StructCNName).key("structCNName").column("struct_cn_name"),
  KVZ_FIELD(KVZ_S::SysAutoCodeHistory, ApiIDs).key("apiIDs").omitempty().column("api_ids"),
  KVZ_FIELD(KVZ_S::SysAutoCodeHistory, Flag).key("flag"));

KVZ_RECORD(KVZ_S::SysChatGptOption,
  KVZ_FIELD(KVZ_S::SysChatGptOption, SK).key("sk").column("sk").sql("secret"));

KVZ_RECORD(KVZ_S::CasbinRule,
  KVZ_FIELD(KVZ_S::CasbinRule, ID).key("id").sql("primaryKey;autoIncrement"),
  KVZ_FIELD(KVZ_S::CasbinRule, Ptype).key("ptype").sql("size:100;uniqueIndex:idx_casbin_rule"),
  KVZ_FIELD(KVZ_S::CasbinRule, V0).key("v0").sql("size:100;uniqueIndex:idx_casbin_rule"),
  KVZ_FIELD(KVZ_S::CasbinRule, V1).key("v1").sql("size:100;uniqueIndex:idx_casbin_rule"),
  KVZ_FIELD(KVZ_S::CasbinRule, V2).key("v2").sql("size:100;uniqueIndex:idx_casbin_rule"),
  KVZ_FIELD(KVZ_S::CasbinRule, V3).key("v3").sql("size:100;uniqueIndex:idx_casbin_rule"),
  KVZ_FIELD(KVZ_S::CasbinRule, V4).key("v4").sql("size:100;uniqueIndex:idx_casbin_rule"),
  KVZ_FIELD(KVZ_S::CasbinRule, V5).key("v5").sql("size:100;uniqueIndex:idx_casbin_rule"));

#undef KVZ_S
