#include "service/system/sys_auto_code_plug.h"

#include <sys/stat.h>
#include <zip.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <nlohmann/json.hpp>

#include "config/config.h"
#include "global/config.h"
#include "global/log.h"
#include "utils/ast/go_source.h"
#include "utils/ast/path.h"
#include "utils/file_operations.h"
#include "utils/record/json.h"
#include "utils/tmpl/template.h"
#include "utils/zip.h"

namespace kvz::system {

namespace fs = std::filesystem;
using ast::JoinPath;
using model::system::AutoPlugInfo;
using model::system::AutoPlugReq;

namespace {

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t i = 0;
  while (true) {
    size_t j = s.find(sep, i);
    out.push_back(s.substr(i, j == std::string::npos ? std::string::npos : j - i));
    if (j == std::string::npos) return out;
    i = j + 1;
  }
}

// The first "%s" of a layout key filled with the value.
std::string Fill(const std::string& format, const std::string& value) {
  std::string out = format;
  if (auto p = out.find("%s"); p != std::string::npos) out.replace(p, 2, value);
  return out;
}

// Every ".tpl" file below dir: each directory's entries in name order, a
// subdirectory's templates at its place. Any listing failure fails it all.
Status ListTemplates(const std::string& dir, std::vector<std::string>& out) {
  std::error_code ec;
  std::vector<std::string> names;
  for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
    names.push_back(it->path().filename().string());
  }
  if (ec) return Error("open " + dir + ": " + ec.message());
  std::sort(names.begin(), names.end());
  for (const std::string& n : names) {
    std::string p = dir + "/" + n;
    if (fs::is_directory(p, ec)) {
      if (auto st = ListTemplates(p, out); !st) return st;
    } else if (n.size() > 4 && n.compare(n.size() - 4, 4, ".tpl") == 0) {
      out.push_back(p);
    }
  }
  return {};
}

nlohmann::json Items(const std::vector<AutoPlugInfo>& items) {
  nlohmann::json a = nlohmann::json::array();
  for (const auto& i : items) a.push_back({{"Key", i.Key}, {"Type", i.Type}, {"Desc", i.Desc}});
  return a;
}

// The template data: the request under its field names (an empty list is
// an empty list, so that templates can test and range over it).
nlohmann::json TemplateData(const AutoPlugReq& p) {
  nlohmann::json d = {{"PlugName", p.PlugName},       {"Snake", p.Snake},
                      {"RouterGroup", p.RouterGroup}, {"HasGlobal", p.HasGlobal},
                      {"HasRequest", p.HasRequest},   {"HasResponse", p.HasResponse},
                      {"NeedModel", p.NeedModel}};
  d["Global"] = Items(p.Global);
  d["Request"] = Items(p.Request);
  d["Response"] = Items(p.Response);
  return d;
}

}  // namespace

utils::UnzipLimits PlugUnzipLimits() {
  utils::UnzipLimits l;
  l.max_bytes = kPlugUnpackFactor * global::KVZ_CONFIG()->System.UploadBodyLimitBytes();
  l.max_entries = kPlugMaxEntries;
  l.max_depth = kPlugMaxDepth;
  return l;
}

namespace {

// One installation at a time: they share the temporary directory.
std::mutex& InstallMutex() {
  static std::mutex m;
  return m;
}

// Copies the tree below from into to, merging and replacing files; Mac
// side files and symbolic links are not copied.
Status CopyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  fs::create_directories(to, ec);
  if (ec) return Error("mkdir " + to.string() + ": " + ec.message());
  std::vector<fs::directory_entry> entries;
  for (fs::directory_iterator it(from, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  if (ec) return Error("open " + from.string() + ": " + ec.message());
  for (const auto& e : entries) {
    if (skipMacSpecialDocument(e.path().string())) continue;
    fs::path dst = to / e.path().filename();
    if (e.is_symlink(ec)) continue;
    if (e.is_directory(ec)) {
      if (auto st = CopyTree(e.path(), dst); !st) return st;
    } else if (e.is_regular_file(ec)) {
      fs::copy_file(e.path(), dst, fs::copy_options::overwrite_existing, ec);
      if (ec) return Error("copy " + e.path().string() + ": " + ec.message());
    }
  }
  return {};
}

// The archive writer of PubPlug: stored entries carrying mode and time.
class PlugZip {
 public:
  explicit PlugZip(zip_t* z) : z_(z) {}
  Status Dir(const std::string& name, const fs::path& from) {
    zip_source_t* src = zip_source_buffer(z_, nullptr, 0, 0);
    return Add(name, src, from, true);
  }
  Status File(const std::string& name, const fs::path& from) {
    zip_source_t* src = zip_source_file(z_, from.c_str(), 0, -1);
    if (!src) return Error(std::string("open ") + from.string() + ": " + zip_strerror(z_));
    return Add(name, src, from, false);
  }

 private:
  Status Add(const std::string& name, zip_source_t* src, const fs::path& from, bool dir) {
    if (!src) return Error(zip_strerror(z_));
    zip_int64_t idx = zip_file_add(z_, name.c_str(), src, ZIP_FL_OVERWRITE | ZIP_FL_ENC_UTF_8);
    if (idx < 0) {
      zip_source_free(src);
      return Error(zip_strerror(z_));
    }
    struct stat st{};
    mode_t mode = dir ? (S_IFDIR | 0755) : (S_IFREG | 0644);
    if (::stat(from.c_str(), &st) == 0) {
      mode = st.st_mode;
      zip_file_set_mtime(z_, idx, st.st_mtime, 0);
    }
    zip_set_file_compression(z_, idx, ZIP_CM_STORE, 0);
    zip_file_set_external_attributes(z_, idx, 0, ZIP_OPSYS_UNIX, static_cast<zip_uint32_t>(mode) << 16);
    return {};
  }
  zip_t* z_;
};

// The part below base, entry names prefixed by prefix: the part's own
// directory, then everything below it in lexical order. An entry whose own
// name begins with "." is left out, what lies below it is not.
Status WalkPart(PlugZip& zip, const fs::path& base, const std::string& prefix) {
  if (auto st = zip.Dir(prefix, base); !st) return st;
  std::function<Status(const fs::path&, const std::string&)> walk = [&](const fs::path& dir,
                                                                        const std::string& name) -> Status {
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
    if (ec) return Error("open " + dir.string() + ": " + ec.message());
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path().filename() < b.path().filename(); });
    for (const auto& e : entries) {
      std::string own = e.path().filename().string();
      std::string entry = name + "/" + own;
      bool hidden = !own.empty() && own[0] == '.';
      // A link could lead out of the plug-in: it is not followed or packed.
      if (e.is_symlink(ec)) continue;
      if (e.is_directory(ec)) {
        if (!hidden) {
          if (auto st = zip.Dir(entry, e.path()); !st) return st;
        }
        if (auto st = walk(e.path(), entry); !st) return st;
      } else if (!hidden) {
        if (auto st = zip.File(entry, e.path()); !st) return st;
      }
    }
    return {};
  };
  return walk(base, prefix);
}

}  // namespace

}  // namespace kvz::system

namespace kvz::model::system {

void AutoPlugReq::CheckList() {
  for (auto* list : {&Global, &Request, &Response}) {
    std::vector<AutoPlugInfo> kept;
    for (const auto& i : *list) {
      if (i.Effective()) kept.push_back(i);
    }
    *list = std::move(kept);
  }
}

}  // namespace kvz::model::system

namespace kvz::system {

bool IsPlugName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\\') == std::string::npos;
}

Status CheckPlugSource(const AutoPlugReq& plug) {
  // The names become the plug-in's package, types and fields; the other
  // texts land inside string literals, tags and comments.
  auto literal_safe = [](const std::string& s) {
    for (unsigned char c : s)
      if (c < 0x20 || c == 0x7f || c == '"' || c == '`' || c == '\\') return false;
    return true;
  };
  auto type_name = [](const std::string& s) {
    std::string_view v = s;
    while (v.substr(0, 2) == "[]") v.remove_prefix(2);
    if (!v.empty() && v[0] == '*') v.remove_prefix(1);
    size_t dot = v.find('.');
    if (dot == std::string_view::npos) return ast::IsGoIdentifier(v);
    return ast::IsGoIdentifier(v.substr(0, dot)) && ast::IsGoIdentifier(v.substr(dot + 1));
  };
  if (!ast::IsGoIdentifier(plug.PlugName) || !ast::IsGoIdentifier(plug.Snake) || plug.Snake == "_")
    return Error("插件名称不是合法的标识符: \"" + plug.PlugName + "\"");
  if (!literal_safe(plug.RouterGroup)) return Error("routerGroup 含有不允许的字符");
  for (const auto* list : {&plug.Global, &plug.Request, &plug.Response}) {
    for (const auto& i : *list) {
      if (!i.Effective()) continue;
      if (!ast::IsGoIdentifier(i.Key)) return Error("key 不是合法的标识符: \"" + i.Key + "\"");
      if (!type_name(i.Type)) return Error("type 不是合法的类型名: \"" + i.Type + "\"");
      if (!literal_safe(i.Desc)) return Error("desc 含有不允许的字符: \"" + i.Desc + "\"");
    }
  }
  return {};
}

bool skipMacSpecialDocument(const std::string& path) {
  return path.find(".DS_Store") != std::string::npos || path.find("__MACOSX") != std::string::npos;
}

std::vector<std::string> filterFile(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) {
    if (!skipMacSpecialDocument(p)) out.push_back(p);
  }
  return out;
}

namespace {

struct PartPaths {
  std::string from, to;
};

Result<PartPaths> PartOf(const std::string& path, const std::string& form_path, const std::string& to_path) {
  auto parts = Split(path, '/');
  if (parts.size() < 3) return Error("非标准插件，请按照文档自动迁移使用");
  if (!IsPlugName(parts[parts.size() - 3])) return Error("非标准插件，请按照文档自动迁移使用");
  auto cfg = global::KVZ_CONFIG();
  return PartPaths{cfg->AutoCode.Root + form_path + "/" + path, cfg->AutoCode.Root + to_path + "/plugin/"};
}

// Refuses the part when anything it would place at the top of the target's
// "plugin" folder is there already. Every top-level entry of the part
// counts, whatever the archive's own top folder is called: a plug-in
// folder named otherwise than the archive must not be merged over one that
// is installed.
Status NoneInstalled(const PartPaths& part, const std::string& to_path) {
  std::error_code ec;
  for (fs::directory_iterator it(part.from, ec), end; !ec && it != end; it.increment(ec)) {
    std::string own = it->path().filename().string();
    if (skipMacSpecialDocument(own)) continue;
    std::error_code probe;
    if (fs::exists(fs::symlink_status(part.to + own, probe))) {
      global::KVZ_LOG().Error("autoPath 已存在同名插件，请自行手动安装", {global::String("to", part.to + own)});
      return Error(to_path + "已存在同名插件，请自行手动安装");
    }
  }
  if (ec) return Error("open " + part.from + ": " + ec.message());
  return {};
}

}  // namespace

Status installation(const std::string& path, const std::string& form_path, const std::string& to_path) {
  auto part = PartOf(path, form_path, to_path);
  if (!part) return part.error();
  if (auto st = NoneInstalled(*part, to_path); !st) return st;
  return CopyTree(part->from, part->to);
}

Status AutoCodePlugService::CreatePlug(AutoPlugReq& plug) const {
  plug.CheckList();
  std::vector<std::string> tpls;
  // Without templates nothing would be written; answering success then
  // would tell the caller of a plug-in that does not exist.
  if (auto st = ListTemplates(kPlugTemplateRoot, tpls); !st) return st;
  if (tpls.empty()) return Error(std::string("no plug-in templates below ") + kPlugTemplateRoot);
  auto cfg = global::KVZ_CONFIG();
  const auto& ac = cfg->AutoCode;
  const nlohmann::json data = TemplateData(plug);
  const std::string root_prefix = std::string(kPlugTemplateRoot);
  for (const std::string& tpl : tpls) {
    auto t = tmpl::Template::ParseFile(tpl);
    if (!t) {
      global::KVZ_LOG().Error("parse err", {global::String("tpl", tpl), global::Err(t.error())});
      return t.error();
    }
    auto parts = Split(tpl, '/');
    if (parts.size() > 2 && parts[2].find("tpl") == std::string::npos) {
      std::error_code ec;
      fs::path dir = JoinPath({ac.Root, ac.Server, Fill(ac.SPlug, plug.Snake + "/" + parts[2])});
      fs::create_directories(dir, ec);
      fs::permissions(dir, fs::perms(0755), fs::perm_options::replace, ec);
    }
    std::string rest = tpl.substr(root_prefix.size(), tpl.size() - root_prefix.size() - 4);
    std::string target = JoinPath({ac.Root, ac.Server, Fill(ac.SPlug, plug.Snake + "/" + rest)});
    // Every folder above the target, nested ones and the plug-in's own
    // included, so that a template at any depth has its place.
    if (auto slash = target.rfind('/'); slash != std::string::npos && slash > 0) {
      if (auto st = utils::MkdirAll(target.substr(0, slash), 0755); !st) {
        global::KVZ_LOG().Error("open file", {global::String("tpl", tpl), global::Err(st.error()),
                                              global::Any("plug", record::Marshal(plug))});
        return st;
      }
    }
    std::ofstream out(target, std::ios::binary | std::ios::trunc);
    if (!out) {
      Error e("open " + target + ": " + std::strerror(errno));
      global::KVZ_LOG().Error("open file", {global::String("tpl", tpl), global::Err(e),
                                            global::Any("plug", record::Marshal(plug))});
      return e;
    }
    auto text = t->Execute(data);
    if (!text) {
      global::KVZ_LOG().Error("exec err", {global::String("tpl", tpl), global::Err(text.error()),
                                           global::Any("plug", record::Marshal(plug))});
      return text.error();
    }
    out << *text;
  }
  return {};
}

Status AutoCodePlugService::InstallPlugin(const std::string& file_name, const std::string& content,
                                          PlugPositions& pos) const {
  std::lock_guard lock(InstallMutex());
  pos = {};
  struct Cleanup {
    ~Cleanup() {
      std::error_code ec;
      fs::remove_all(kPlugTempDir, ec);
    }
  } cleanup;
  std::error_code ec;
  fs::create_directories(kPlugTempDir, ec);
  // Only the upload's last path element names the temporary copy.
  std::string base = file_name.substr(file_name.find_last_of("/\\") == std::string::npos
                                          ? 0
                                          : file_name.find_last_of("/\\") + 1);
  if (base.empty() || base == "." || base == "..") base = "plug.zip";
  const std::string archive = std::string(kPlugTempDir) + base;
  {
    std::ofstream out(archive, std::ios::binary | std::ios::trunc);
    if (!out) return Error("open " + archive + ": " + std::strerror(errno));
    out << content;
    out.flush();
    if (!out) return Error("write " + archive + ": " + std::strerror(errno));
  }
  // Entry names holding "..", absolute names and links never land outside
  // the temporary directory (Unzip refuses or contains them). A plug-in is
  // a source tree: what it unpacks to is bounded, counted while unpacking,
  // so that a small archive cannot fill the disk or hold the request for
  // the copy of a huge tree.
  auto extracted = utils::Unzip(archive, kPlugTempDir, PlugUnzipLimits());
  if (!extracted && extracted.error().kind() == utils::kUnzipLimit) {
    global::KVZ_LOG().Error("插件包超出限制", {global::Err(extracted.error())});
    return Error("插件包超出限制: " + extracted.error().text(), extracted.error());
  }
  std::vector<std::string> paths = filterFile(extracted ? *extracted : std::vector<std::string>{});
  for (size_t i = 0; i < paths.size(); ++i) {
    auto parts = Split(paths[i], '/');
    if (parts.size() < 2 || parts.back() != "plugin") continue;
    const std::string& kind = parts[parts.size() - 2];
    if (kind == "server") pos.server = static_cast<int>(i);
    if (kind == "web") pos.web = static_cast<int>(i);
  }
  if (pos.web == -1 && pos.server == -1) {
    Error e("非标准插件，请按照文档自动迁移使用");
    global::KVZ_LOG().Error(e.text(), {global::Err(e)});
    return e;
  }
  auto cfg = global::KVZ_CONFIG();
  const std::string& server = cfg->AutoCode.Server;
  const std::string& web = cfg->AutoCode.Web;
  // Both parts are checked before either is copied, so that a refusal
  // leaves neither source tree touched.
  std::optional<PartPaths> web_part, server_part;
  if (pos.web != -1) {
    auto p = PartOf(paths[pos.web], server, web);
    if (!p) return p.error();
    if (auto st = NoneInstalled(*p, web); !st) return st;
    web_part = *p;
  }
  if (pos.server != -1) {
    auto p = PartOf(paths[pos.server], server, server);
    if (!p) return p.error();
    if (auto st = NoneInstalled(*p, server); !st) return st;
    server_part = *p;
  }
  if (web_part) {
    if (auto st = CopyTree(web_part->from, web_part->to); !st) return st;
  }
  if (server_part) return CopyTree(server_part->from, server_part->to);
  return {};
}

Result<std::string> AutoCodePlugService::PubPlug(const std::string& plug_name) const {
  if (plug_name.empty()) return Error("插件名称不能为空");
  const std::string name = ast::CleanPath(plug_name);
  if (!IsPlugName(name)) return Error("插件名称不合法");
  auto cfg = global::KVZ_CONFIG();
  const auto& ac = cfg->AutoCode;
  const fs::path web = JoinPath({ac.Root, ac.Web, "plugin", name});
  const fs::path server = JoinPath({ac.Root, ac.Server, "plugin", name});
  std::error_code ec;
  if (!fs::exists(web, ec)) return Error("web路径不存在");
  if (!fs::exists(server, ec)) return Error("server路径不存在");
  const std::string file = name + ".zip";
  int zerr = 0;
  zip_t* z = zip_open(file.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
  if (!z) {
    zip_error_t e;
    zip_error_init_with_code(&e, zerr);
    Error err("open " + file + ": " + zip_error_strerror(&e));
    zip_error_fini(&e);
    std::printf("%s\n", err.text().c_str());
    return err;
  }
  PlugZip zip(z);
  Status st = zip.Dir(name + "/server/plugin", server);
  if (st) st = zip.Dir(name + "/web/plugin", web);
  if (st) st = WalkPart(zip, web, name + "/web/plugin/" + name);
  if (st) st = WalkPart(zip, server, name + "/server/plugin/" + name);
  if (zip_close(z) != 0) {
    Error e(std::string("write ") + file + ": " + zip_strerror(z));
    zip_discard(z);
    if (st) st = e;
  }
  if (!st) return st.error();
  return JoinPath({ac.Root, ac.Server, file});
}

}  // namespace kvz::system
