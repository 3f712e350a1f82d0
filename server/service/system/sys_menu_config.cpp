// The menu files. They are read by turning the YAML into JSON and decoding
// the JSON by the items' keys, and written the other way round, so a file
// holds exactly the keys of the item records.
#include "service/system/sys_menu_config.h"

#include <cstdio>
#include <map>
#include <regex>

#include <nlohmann/json.hpp>
#include <yaml-cpp/yaml.h>

#include "config/config.h"
#include "global/config.h"
#include "global/db.h"
#include "global/log.h"
#include "model/system/sys_menu_config.h"
#include "utils/atomic_file.h"
#include "utils/file_operations.h"
#include "utils/md5.h"
#include "utils/record/json.h"

namespace kvz::system {

namespace ms = model::system;
using nlohmann::json;

namespace {

// How a plain (unquoted) YAML scalar reads: null, a flag, a number or a
// text, as YAML 1.1 readers take it.
json PlainScalar(const std::string& s) {
  // Only decimal integers without leading zeros match. "42", "-7", "+5" and "0" do, while "007"
  // and "0x1f" match neither pattern and stay text.
  static const std::regex kInt("[-+]?(0|[1-9][0-9]*)");
  // A match needs a dot or an exponent: "1.", ".5", "2.5e-3" and "1e3" match, but a bare "12" does
  // not and is taken by kInt first.
  static const std::regex kFloat("[-+]?([0-9]+\\.[0-9]*|\\.[0-9]+)([eE][-+]?[0-9]+)?|[-+]?[0-9]+[eE][-+]?[0-9]+");
  // An empty scalar counts as null, which is why EmitJson writes an empty text quoted.
  if (s.empty() || s == "~" || s == "null" || s == "Null" || s == "NULL") return nullptr;
  for (const char* t : {"true", "True", "TRUE", "yes", "Yes", "YES", "on", "On", "ON"})
    if (s == t) return true;
  for (const char* f : {"false", "False", "FALSE", "no", "No", "NO", "off", "Off", "OFF"})
    if (s == f) return false;
  if (std::regex_match(s, kInt)) {
    try {
      // Negative values become a signed 64-bit number and the rest an unsigned one, with any
      // leading '+' dropped, so "+5" reads as unsigned 5.
      if (s[0] == '-') return std::stoll(s);
      return std::stoull(s[0] == '+' ? s.substr(1) : s);
    } catch (const std::exception&) {
      // A value outside the 64-bit range makes stoll or stoull throw and is kept as a double
      // instead, so "99999999999999999999" reads as 1e20.
      return std::stod(s);
    }
  }
  if (std::regex_match(s, kFloat)) {
    try {
      // "1e999" overflows a double, so stod throws and the scalar is returned below as text.
      return std::stod(s);
    } catch (const std::exception&) {
    }
  }
  return s;
}

// Turns a loaded YAML tree into JSON of the same shape, so the record decoder sees numbers, flags
// and nulls rather than only strings.
json YamlToJson(const YAML::Node& n) {
  switch (n.Type()) {
    case YAML::NodeType::Sequence: {
      json a = json::array();
      for (const auto& e : n) a.push_back(YamlToJson(e));
      return a;
    }
    case YAML::NodeType::Map: {
      json o = json::object();
      // Keys are taken as text, and a key repeated within one mapping keeps its last value.
      for (const auto& kv : n) o[kv.first.as<std::string>()] = YamlToJson(kv.second);
      return o;
    }
    case YAML::NodeType::Scalar:
      // A quoted scalar is always text.
      if (n.Tag() == "!") return n.Scalar();
      return PlainScalar(n.Scalar());
    // Null and undefined nodes, such as an empty document, become JSON null.
    default:
      return nullptr;
  }
}

// Mapping keys come out sorted (nlohmann::json keeps its members by key).
void EmitJson(YAML::Emitter& out, const json& j) {
  if (j.is_object()) {
    out << YAML::BeginMap;
    for (auto it = j.begin(); it != j.end(); ++it) {
      out << YAML::Key << it.key() << YAML::Value;
      EmitJson(out, it.value());
    }
    out << YAML::EndMap;
  } else if (j.is_array()) {
    out << YAML::BeginSeq;
    for (const auto& e : j) EmitJson(out, e);
    out << YAML::EndSeq;
  } else if (j.is_string()) {
    // "0" reads back as the integer 0 and "" as null, so both are written double-quoted, giving
    // lines such as parent-name: "0" and component: "".
    const std::string& s = j.get_ref<const std::string&>();
    // A text that would read back as something else is quoted.
    if (!PlainScalar(s).is_string()) out << YAML::DoubleQuoted << s;
    else out << s;
  } else if (j.is_boolean()) {
    // TrueFalseBool writes true or false, which PlainScalar reads back as flags.
    out << YAML::TrueFalseBool << j.get<bool>();
  } else if (j.is_number_unsigned()) {
    // Unsigned is tested before the signed case because nlohmann's is_number_integer is also true
    // for unsigned values.
    out << j.get<uint64_t>();
  } else if (j.is_number_integer()) {
    out << j.get<int64_t>();
  } else if (j.is_number_float()) {
    out << j.get<double>();
  } else {
    // Whatever is left, that is JSON null, is written as a YAML null.
    out << YAML::Null;
  }
}

Result<std::string> JsonToYaml(const json& j) {
  YAML::Emitter out;
  EmitJson(out, j);
  // An emitter error is returned as an Error, and no text is produced.
  if (!out.good()) return Error(out.GetLastError());
  std::string text = out.c_str();
  // The emitter's text has no final newline, so one is added and the file ends with a line break.
  text += "\n";
  return text;
}

// A YAML parse error becomes an Error, an empty document an empty list, and a shape that does not
// fit T the decoder's error.
template <class T>
Result<std::vector<T>> DecodeItems(const std::string& text) {
  json j;
  try {
    YAML::Node n = YAML::Load(text);
    j = YamlToJson(n);
  } catch (const YAML::Exception& e) {
    return Error(std::string("error converting YAML to JSON: ") + e.what());
  }
  std::vector<T> items;
  // An empty file yields no items rather than an error; the admin import then refuses it, while
  // the menu import adds nothing.
  if (j.is_null()) return items;
  if (auto st = record::FromJson(j, items); !st.ok()) return st.error();
  return items;
}

// Items go through their record JSON form and are reparsed as nlohmann::json, so EmitJson sees
// typed values with sorted keys; any throw becomes an Error.
template <class T>
Result<std::string> EncodeItems(const std::vector<T>& items) {
  try {
    json j = json::parse(record::Dump(record::ToJson(items)));
    return JsonToYaml(j);
  } catch (const std::exception& e) {
    return Error(e.what());
  }
}

// Copies a file item into a menu row with level 0; row fields the item has no counterpart for,
// such as parameters and buttons, stay at their defaults.
ms::SysBaseMenu MenuOf(const ms::MenuConfigItem& it) {
  ms::SysBaseMenu m;
  m.Name = it.Name;
  m.ParentName = it.ParentName;
  m.Path = it.Path;
  m.Hidden = it.Hidden;
  m.Component = it.Component;
  m.Sort = it.Sort;
  m.MenuLevel = 0;
  m.Meta.ActiveName = it.ActiveName;
  m.Meta.KeepAlive = it.KeepAlive;
  m.Meta.DefaultMenu = it.DefaultMenu;
  m.Meta.Title = it.Title;
  m.Meta.Icon = it.Icon;
  m.Meta.CloseTab = it.CloseTab;
  return m;
}

// Only the fields a file item carries are taken from the row, so nothing else on the row reaches
// the exported file.
ms::MenuConfigItem ItemOf(const ms::SysBaseMenu& m) {
  ms::MenuConfigItem it;
  it.Name = m.Name;
  it.ParentName = m.ParentName;
  it.Path = m.Path;
  it.Hidden = m.Hidden;
  it.Component = m.Component;
  it.Sort = m.Sort;
  it.ActiveName = m.Meta.ActiveName;
  it.KeepAlive = m.Meta.KeepAlive;
  it.DefaultMenu = m.Meta.DefaultMenu;
  it.Title = m.Meta.Title;
  it.Icon = m.Meta.Icon;
  it.CloseTab = m.Meta.CloseTab;
  return it;
}

// Places under `item` every indexed item whose parent it is, each with its
// own children first; placed items leave the index, so no item is placed
// twice and a loop of parents ends.
void AdoptChildren(ms::MenuConfigItem& item, std::map<std::string, ms::MenuConfigItem>& index) {
  // Names are gathered before any erase so the map is not changed while it is walked. Map order
  // sorts siblings by name, not by sort: "b" (sort 1) and "a" (sort 2) come out a, b.
  std::vector<std::string> kids;
  for (auto& [name, it] : index)
    if (it.ParentName == item.Name) kids.push_back(name);
  for (auto& name : kids) {
    auto node = index.find(name);
    // A name that is no longer in the index is skipped.
    if (node == index.end()) continue;
    ms::MenuConfigItem child = std::move(node->second);
    index.erase(node);
    // Each child is completed before it is appended, so it arrives carrying its whole subtree.
    AdoptChildren(child, index);
    item.Children.push_back(std::move(child));
  }
}

// Gives the text of one item for a log line, without its subtree, so a failed parent does not dump
// all its descendants.
std::string ItemText(const ms::MenuConfigItem& it) {
  ms::MenuConfigItem flat = it;
  flat.Children.clear();
  return record::Marshal(flat);
}

}  // namespace

// Returns early when the file's digest matches the recorded one. Otherwise it decodes the file,
// adds every item, then records the digest; a single refused add is logged and does not fail the
// import.
Status MenuService::ImportMenuConfig(const std::string& path) const {
  auto& log = global::KVZ_LOG();
  if (!global::KVZ_DB()) {
    log.Error("fail to import menu config, database NOT connected");
    return Error("none connected database");
  }
  auto sum = utils::ComputerMd5(path);
  if (!sum.ok()) {
    log.Error("failed to calculate menu configuration file md5 value",
              {global::Err(sum.error()), global::String("configPath", path)});
    return sum.error();
  }
  // An unchanged file returns before it is read, so menus deleted from the database since the last
  // import are not restored.
  if (*sum == global::KVZ_CONFIG()->System.MenuConfigMd5) return Ok();
  log.Info("the menu configuration file has changed", {global::String("configPath", path)});
  auto text = utils::ReadWholeFile(path);
  if (!text.ok()) {
    log.Error("read menu config error", {global::Err(text.error()), global::String("configPath", path)});
    return text.error();
  }
  auto items = DecodeItems<ms::MenuConfigItem>(*text);
  if (!items.ok()) {
    log.Error("decode menu config error", {global::Err(items.error()), global::String("configPath", path)});
    return items.error();
  }
  // A refused add, such as a name already stored, is only logged; the import goes on and still
  // succeeds.
  auto add = [&](const ms::MenuConfigItem& it) {
    if (auto st = AddMenu(MenuOf(it)); !st.ok())
      log.Error("add base menu failed", {global::Err(st.error()), global::Any("menu", ItemText(it))});
  };
  // Every level, each item before the items nested under it, so that an
  // exported tree reads back whole.
  std::vector<const ms::MenuConfigItem*> todo;
  // Pushing in reverse makes the stack pop items in file order: [A(children A1), B] pops A, A1, B,
  // so each parent is added before its children. The pointers stay valid because items is not
  // changed while the stack is used.
  for (auto it = items->rbegin(); it != items->rend(); ++it) todo.push_back(&*it);
  while (!todo.empty()) {
    const ms::MenuConfigItem* item = todo.back();
    todo.pop_back();
    add(*item);
    for (auto it = item->Children.rbegin(); it != item->Children.rend(); ++it) todo.push_back(&*it);
  }
  std::string digest = *sum;
  // The digest is recorded only after every item was tried, and never when reading or decoding
  // failed, so a bad file is read again on the next call.
  auto st = global::WriteBackConfig([&](config::Server& s) { s.System.MenuConfigMd5 = digest; });
  if (!st.ok()) {
    std::printf("CONFIG1 = %s\n", st.error().text().c_str());
    std::fflush(stdout);
    log.Error("failed to save md5 value for menu configuration file", {global::Err(st.error())});
    return st;
  }
  return Ok();
}

Status MenuService::ImportAdministratorAuthorities(const std::string& path) const {
  auto& log = global::KVZ_LOG();
  if (!global::KVZ_DB()) {
    log.Error("fail to import admin menu config, database NOT connected");
    return Error("none connected database");
  }
  auto sum = utils::ComputerMd5(path);
  if (!sum.ok()) {
    log.Error("failed to calculate admin menu configuration file md5 value",
              {global::Err(sum.error()), global::String("configPath", path)});
    return sum.error();
  }
  // Skipped when the file's digest matches the recorded one, as with the menu file, using the
  // admin digest field.
  if (*sum == global::KVZ_CONFIG()->System.AdminMenuConfigMd5) return Ok();
  log.Info("the admin menu configuration file has changed", {global::String("configPath", path)});
  auto text = utils::ReadWholeFile(path);
  if (!text.ok()) {
    log.Error("read admin menu config error", {global::Err(text.error()), global::String("configPath", path)});
    return text.error();
  }
  auto links = DecodeItems<ms::MenuAuthorityConfigItem>(*text);
  if (!links.ok()) {
    log.Error("decode admin menu config error", {global::Err(links.error()), global::String("configPath", path)});
    return links.error();
  }
  // Unlike the menu file, an empty link file is an error, and its digest is not recorded.
  if (links->empty()) {
    log.Error("admin menu config empty", {global::String("configPath", path)});
    return Error("empty recorders");
  }
  for (const auto& l : *links) {
    // Each link is added on its own; a failure is logged and the remaining links are still tried.
    if (auto st = AddAuthMenu(l.MenuName, l.AuthorityId); !st.ok())
      log.Error("add auth menu failed", {global::Err(st.error()), global::Any("menu", record::Marshal(l))});
  }
  std::string digest = *sum;
  auto st = global::WriteBackConfig([&](config::Server& s) { s.System.AdminMenuConfigMd5 = digest; });
  if (!st.ok()) {
    log.Error("failed to save md5 value for admin menu configuration file", {global::Err(st.error())});
    return st;
  }
  return Ok();
}

Status MenuService::ExportMenuConfig(const std::string& path) const {
  auto& log = global::KVZ_LOG();
  orm::DB db = global::KVZ_DB();
  if (!db) return Error("none connected database");
  std::vector<ms::SysBaseMenu> menus;
  // Rows come ordered by sort, then by name, which fixes the order of the top-level items in the
  // file.
  if (auto st = db.Model<ms::SysBaseMenu>().Order("sort").Order("name").Find(menus); !st.ok()) return st;
  if (menus.empty()) {
    log.Error("none menu to export");
    // With no menus, no file is written and the call still succeeds.
    return Ok();
  }
  std::map<std::string, ms::MenuConfigItem> index;
  std::vector<std::string> top_names;
  for (const auto& m : menus) {
    index[m.Name] = ItemOf(m);
    // A parent name of "0" marks a top-level menu. A menu whose parent chain never reaches one,
    // such as one whose parent "gone" does not exist, stays in the index and is left out of the
    // file.
    if (m.ParentName == "0") top_names.push_back(m.Name);
  }
  std::vector<ms::MenuConfigItem> top;
  for (const auto& name : top_names) {
    auto node = index.find(name);
    if (node == index.end()) continue;  // a menu named "0" placed under another
    ms::MenuConfigItem item = std::move(node->second);
    index.erase(node);
    AdoptChildren(item, index);
    top.push_back(std::move(item));
  }
  auto text = EncodeItems(top);
  if (!text.ok()) {
    log.Error("yaml marshal error", {global::Err(text.error())});
    return text.error();
  }
  // An empty path means menu_config.yaml, relative to the working directory.
  auto st = utils::WriteFileAtomic(path.empty() ? "menu_config.yaml" : path, *text, 0644);
  if (!st.ok()) {
    log.Error("export menu to file error", {global::Err(st.error())});
    return st;
  }
  return Ok();
}

Status MenuService::ExportAdministratorAuthorities(const std::string& path) const {
  auto& log = global::KVZ_LOG();
  orm::DB db = global::KVZ_DB();
  if (!db) {
    log.Error("fail to export menu authority, database NOT connected");
    return Error("none connected database");
  }
  std::vector<ms::SysAuthorityMenu> rows;
  // Only links of role 888 are exported.
  if (auto st = db.Model<ms::SysAuthorityMenu>().Where("sys_authority_authority_id = ?", 888).Find(rows); !st.ok()) {
    log.Error("failed to search Administrator's authorities menus", {global::Err(st.error())});
    return st;
  }
  if (rows.empty()) {
    log.Error("none recorder found");
    // With no such link, no file is written and success is returned.
    return Ok();
  }
  std::vector<ms::MenuAuthorityConfigItem> links;
  // Aggregate order fills the role id first, then the menu name.
  for (const auto& r : rows) links.push_back({r.AuthorityId, r.MenuName});
  auto text = EncodeItems(links);
  if (!text.ok()) {
    log.Error("yaml marshal error", {global::Err(text.error())});
    return text.error();
  }
  auto st = utils::WriteFileAtomic(path.empty() ? "admin_menu_config.yaml" : path, *text, 0644);
  if (!st.ok()) {
    log.Error("export admin menu to file error", {global::Err(st.error())});
    return st;
  }
  return Ok();
}

}  // namespace kvz::system
