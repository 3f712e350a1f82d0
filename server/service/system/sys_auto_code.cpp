/*
 * Generates entity source from the .tpl files under kAutoCodeTemplateRoot: each template becomes a
 * job whose output path is derived from the template's place and the request's names, and is
 * rendered into the kAutoCodeWorkTree scratch tree. PreviewTemp returns the rendered texts keyed
 * by area and kind, while CreateTemp either zips the tree or moves each file below the configured
 * autocode root, runs the registration hooks and stores a history row. Request names are trimmed
 * and checked as identifiers or as literal-safe text before any path is built from them.
 * Generation and package skeletons hold the shared recursive AutoCodeLock, because Init rewrites
 * the process-wide injection tables they read.
 */
#include "service/system/sys_auto_code.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <set>

#include "config/config.h"
#include "global/config.h"
#include "global/db.h"
#include "global/log.h"
#include "service/system/sys_auto_code_history.h"
#include "utils/ast/ast.h"
#include "utils/ast/go_source.h"
#include "utils/directory.h"
#include "utils/file_operations.h"
#include "utils/hump.h"
#include "utils/orm/db.h"
#include "utils/record/json.h"
#include "utils/zip.h"

namespace kvz::system {

namespace sys = model::system;

Error RepeatErr() { return Error(kRepeatErr, kRepeatErr); }
// Returned by CreateTemp after a completed move, so a caller sees the move as its own outcome
// rather than as Ok.
Error ErrAutoMove() { return Error(kErrAutoMove, kErrAutoMove); }

// A recursive mutex lets a thread that already holds it lock it again without deadlock.
std::recursive_mutex& AutoCodeLock() {
  static std::recursive_mutex mu;
  return mu;
}

namespace {

// Filled by Init from the configuration: each entry is an enter.go path, the group type to extend
// and the member-name format.
std::vector<injectionMeta>& InjectionPathsRef() {
  static std::vector<injectionMeta> v;
  return v;
}
// Keyed by area (service, router, api/v1); CreatePackageTemp reads it with at(), so Init must have
// run first.
std::map<std::string, astInjectionMeta>& PackageInjectionRef() {
  static std::map<std::string, astInjectionMeta> m;
  return m;
}

bool Contains(const std::string& s, const char* part) { return s.find(part) != std::string::npos; }

// Empty pieces are kept: "/a/" splits into "", "a", "", and every result has at least one element.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t p = s.find(sep, start);
    out.push_back(s.substr(start, p == std::string::npos ? std::string::npos : p - start));
    if (p == std::string::npos) break;
    start = p + 1;
  }
  return out;
}

template <class T>
nlohmann::json ToData(const T& v);

// Converts one member for the template data: nested records become objects, field lists become
// arrays of objects, and anything else goes through nlohmann's own conversion.
template <class M>
nlohmann::json ValueData(const M& m) {
  if constexpr (record::is_record_v<M>) return ToData(m);
  else if constexpr (std::is_same_v<M, std::vector<sys::Field>>) {
    nlohmann::json a = nlohmann::json::array();
    for (const auto& f : m) a.push_back(ToData(f));
    return a;
  } else {
    return nlohmann::json(m);
  }
}

template <class T>
nlohmann::json ToData(const T& v) {
  nlohmann::json o = nlohmann::json::object();
  // ForEach takes a mutable record, hence the cast; the lambda only reads each member.
  record::ForEach(const_cast<T&>(v), [&](const auto& fd, auto& m) { o[std::string(fd.name)] = ValueData(m); });
  return o;
}

}  // namespace

namespace autocode {

// Lexical only, with no file system access: "a/./b/../c/" gives "a/c", "../x" keeps its leading
// "..", and "/../x" gives "/x" because a rooted path cannot climb above /.
std::string CleanPath(const std::string& p) {
  if (p.empty()) return ".";
  bool rooted = p[0] == '/';
  std::vector<std::string> out;
  for (const auto& part : Split(p, '/')) {
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      // A ".." cancels the previous part unless that part is itself an unresolved "..".
      if (!out.empty() && out.back() != "..") out.pop_back();
      else if (!rooted) out.push_back("..");
      continue;
    }
    out.push_back(part);
  }
  std::string s = rooted ? "/" : "";
  for (size_t i = 0; i < out.size(); ++i) s += (i ? "/" : "") + out[i];
  // A path that cancels out, such as "a/..", becomes ".".
  return s.empty() ? "." : s;
}

// Empty parts are skipped, so a blank config key adds no slash: {"root", "", "x"} gives "root/x",
// and all-empty parts give "" rather than ".".
std::string PathJoin(const std::vector<std::string>& parts) {
  std::string s;
  for (const auto& p : parts) {
    if (p.empty()) continue;
    s += s.empty() ? p : "/" + p;
  }
  return s.empty() ? "" : CleanPath(s);
}

// Each %s takes the next argument in order, and a %s without one becomes %!s(MISSING);
// Fill("server/%s/%s", {"router", "shop"}) gives "server/router/shop". Only %s is a verb, so "%d"
// is copied as is.
std::string Fill(const std::string& format, const std::vector<std::string>& args) {
  std::string out;
  size_t ai = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && format[i + 1] == 's') {
      out += ai < args.size() ? args[ai++] : "%!s(MISSING)";
      ++i;
      continue;
    }
    out += format[i];
  }
  // A format with fewer verbs than arguments keeps the rest visible, so a
  // misconfigured key shows in the paths instead of vanishing.
  for (; ai < args.size(); ++ai) out += "%!(EXTRA string=" + args[ai] + ")";
  return out;
}

// Refuses both separators and the two dot names, so joining the name adds exactly one path level.
bool IsSinglePathComponent(const std::string& name) {
  return name.find('/') == std::string::npos && name.find('\\') == std::string::npos && name != "." &&
         name != "..";
}

namespace {

Error NotIdentifier(const std::string& key, const std::string& value) {
  return Error(key + " 不是合法的标识符: \"" + value + "\"");
}

// Texts the templates put inside string literals, struct tags and comments
// of the generated source: nothing in them may end the literal or the line.
bool LiteralSafe(const std::string& s) {
  // Control bytes, DEL, double quotes, backquotes and backslashes are refused; all other bytes,
  // UTF-8 included, pass.
  for (unsigned char c : s)
    if (c < 0x20 || c == 0x7f || c == '"' || c == '`' || c == '\\') return false;
  return true;
}

// A field type: a plain or a qualified type name (time.Time).
bool TypeName(const std::string& s) {
  // Only the first dot splits: the part before it and the whole rest after it must each be
  // identifiers.
  size_t dot = s.find('.');
  if (dot == std::string::npos) return ast::IsGoIdentifier(s);
  return ast::IsGoIdentifier(s.substr(0, dot)) && ast::IsGoIdentifier(s.substr(dot + 1));
}

// The search conditions the list query of a generated entity can splice
// between a column and its bound value.
bool SearchType(const std::string& s) {
  // The empty entry means a field without search; any other value must match exactly, case
  // included, so "like" is refused.
  static const char* const kTypes[] = {"", "=", "<>", "!=", ">", ">=", "<", "<=", "LIKE", "BETWEEN", "NOT BETWEEN"};
  for (const char* t : kTypes)
    if (s == t) return true;
  return false;
}

}  // namespace

Status CheckPackageName(const std::string& name) {
  // "_" is an identifier but no package can be named so.
  if (!ast::IsGoIdentifier(name) || name == "_") return NotIdentifier("packageName", name);
  return Ok();
}

// Checks every request text that reaches generated source: names as identifiers, table name,
// description and per-field texts as literal-safe, and column and type names only when given. The
// first failure is returned.
Status CheckSourceNames(const AutoCodeStruct& a) {
  const std::pair<const char*, const std::string*> names[] = {
      {"structName", &a.StructName}, {"packageName", &a.PackageName},
      {"humpPackageName", &a.HumpPackageName}, {"abbreviation", &a.Abbreviation}};
  for (const auto& [key, v] : names)
    if (!ast::IsGoIdentifier(*v)) return NotIdentifier(key, *v);
  // package must also work as a package name, so "_" is refused here as in CheckPackageName.
  if (!ast::IsGoIdentifier(a.Package) || a.Package == "_") return NotIdentifier("package", a.Package);
  // The business database's alias becomes a variable of the table
  // registration (my-db gives myDb) and a string of the generated services.
  if (!a.BusinessDB.empty() && (!ast::IsGoIdentifier(utils::MaheHump(a.BusinessDB)) || !LiteralSafe(a.BusinessDB)))
    return NotIdentifier("businessDB", a.BusinessDB);
  for (const std::string* t : {&a.TableName, &a.Description})
    if (!LiteralSafe(*t)) return Error("名称含有不允许的字符: \"" + *t + "\"");
  for (const auto& f : a.Fields) {
    if (!ast::IsGoIdentifier(f.FieldName)) return NotIdentifier("fieldName", f.FieldName);
    if (!f.ColumnName.empty() && !ast::IsGoIdentifier(f.ColumnName)) return NotIdentifier("columnName", f.ColumnName);
    if (!f.FieldType.empty() && !TypeName(f.FieldType)) return NotIdentifier("fieldType", f.FieldType);
    if (!SearchType(f.FieldSearchType)) return Error("fieldSearchType 不是可用的查询条件: \"" + f.FieldSearchType + "\"");
    for (const std::string* t : {&f.FieldDesc, &f.FieldJson, &f.Comment, &f.ErrorText, &f.DataTypeLong, &f.DictType})
      if (!LiteralSafe(*t)) return Error("字段 " + f.FieldName + " 含有不允许的字符: \"" + *t + "\"");
  }
  return Ok();
}

// Appends each field's dictionary type once, keeping the order and any types already listed, then
// raises the flags the templates test. Flags are only set, never cleared, so a flag already true
// in the request stays true.
void SetDerivedFlags(AutoCodeStruct& a) {
  std::set<std::string> seen(a.DictTypes.begin(), a.DictTypes.end());
  for (const auto& f : a.Fields) {
    if (!f.DictType.empty() && seen.insert(f.DictType).second) a.DictTypes.push_back(f.DictType);
  }
  for (const auto& f : a.Fields) {
    if (f.FieldType == "time.Time") a.HasTimer = true;
    if (f.Require) a.NeedValid = true;
    if (f.Sort) a.NeedSort = true;
    if (f.FieldType == "picture") a.HasPic = true;
    if (f.FieldType == "richtext") a.HasRichText = true;
    if (f.FieldType == "pictures") {
      a.HasPic = true;
      a.NeedJSON = true;
    }
    if (f.FieldType == "file") {
      a.HasFile = true;
      a.NeedJSON = true;
    }
  }
}

// The first byte is upper-cased on its own, so "shop" gives "Shop" and only an ASCII first letter
// changes.
void SetPackageT(AutoCodeStruct& a) {
  a.PackageT = a.Package;
  if (!a.PackageT.empty()) a.PackageT[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(a.PackageT[0])));
}

std::string TemplateDataJson(const AutoCodeStruct& a) { return ToData(a).dump(); }

// The file is opened and truncated before rendering. Writing loops until every byte is out,
// retrying after EINTR and short writes, and a close error is reported only when nothing failed
// before it.
Status Render(const tplData& job, const AutoCodeStruct& a) {
  int fd = ::open(job.autoCodePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0755);
  if (fd < 0) return utils::SysError("open", job.autoCodePath, errno);
  auto text = job.template_.Execute(ToData(a));
  Status st;
  if (!text.ok()) {
    st = text.error();
  } else {
    size_t off = 0;
    while (off < text->size()) {
      ssize_t n = ::write(fd, text->data() + off, text->size() - off);
      if (n < 0) {
        if (errno == EINTR) continue;
        st = utils::SysError("write", job.autoCodePath, errno);
        break;
      }
      off += static_cast<size_t>(n);
    }
  }
  if (::close(fd) != 0 && st.ok()) st = utils::SysError("close", job.autoCodePath, errno);
  return st;
}

}  // namespace autocode

using autocode::Fill;
using autocode::PathJoin;

// Rebuilds both injection tables for package p from the current configuration; both callers hold
// AutoCodeLock while doing so. For example, an SApi of "api/v1/%s" with p "shop" gives
// <root>/<server>/api/v1/shop/enter.go.
void Init(const std::string& p) {
  auto cfg = global::KVZ_CONFIG();
  const auto& ac = cfg->AutoCode;
  InjectionPathsRef() = {
      {PathJoin({ac.Root, ac.Server, Fill(ac.SApi, {p}), "enter.go"}), "ApiGroup", "%sApi"},
      {PathJoin({ac.Root, ac.Server, Fill(ac.SRouter, {p}), "enter.go"}), "RouterGroup", "%sRouter"},
      {PathJoin({ac.Root, ac.Server, Fill(ac.SService, {p}), "enter.go"}), "ServiceGroup", "%sService"},
  };
  PackageInjectionRef() = {
      {"service", {PathJoin({ac.Root, ac.Server, "service", "enter.go"}), "server/%s/%s", "%sServiceGroup", "%s", "ServiceGroup"}},
      {"router", {PathJoin({ac.Root, ac.Server, "router", "enter.go"}), "server/%s/%s", "%s", "%s", "RouterGroup"}},
      {"api/v1", {PathJoin({ac.Root, ac.Server, "api/v1", "enter.go"}), "server/%s/%s", "%sApiGroup", "%s", "ApiGroup"}},
  };
}

const std::vector<injectionMeta>& injectionPaths() { return InjectionPathsRef(); }
const std::map<std::string, astInjectionMeta>& packageInjectionMap() { return PackageInjectionRef(); }

// ---- templates and output naming ----

Result<std::vector<std::string>> AutoCodeService::GetAllTplFile(const std::string& dir,
                                                               std::vector<std::string> found) const {
  // Lists one directory and recurses into subdirectories, appending each .tpl path to found; the
  // vector is moved through the recursion so that a single list collects all paths.
  DIR* d = ::opendir(dir.c_str());
  if (!d) return utils::SysError("open", dir, errno);
  std::vector<std::pair<std::string, bool>> entries;
  // readdir returns null both at the end and on error, so errno is cleared first and only a set
  // errno marks a failed read.
  errno = 0;
  while (dirent* e = ::readdir(d)) {
    std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    bool is_dir = false;
    // Some file systems leave d_type unknown; lstat then decides, and a symlink to a directory is
    // not followed.
    if (e->d_type == DT_DIR) {
      is_dir = true;
    } else if (e->d_type == DT_UNKNOWN) {
      struct stat st {};
      if (::lstat((dir + "/" + name).c_str(), &st) == 0) is_dir = S_ISDIR(st.st_mode);
    }
    entries.emplace_back(std::move(name), is_dir);
  }
  int read_err = errno;
  ::closedir(d);
  if (read_err != 0) return utils::SysError("readdirent", dir, read_err);
  // Sorting fixes the template order, and with it the job order, whatever order the file system
  // lists them in.
  std::sort(entries.begin(), entries.end());
  for (const auto& [name, is_dir] : entries) {
    std::string path = dir + "/" + name;
    if (is_dir) {
      auto sub = GetAllTplFile(path, std::move(found));
      if (!sub.ok()) return sub.error();
      found = std::move(*sub);
    } else if (name.size() >= 4 && name.compare(name.size() - 4, 4, ".tpl") == 0) {
      found.push_back(path);
    }
  }
  return found;
}

namespace {

// The three names used as path parts must be single components before the identifier checks run.
Status CheckNames(const AutoCodeStruct& a) {
  for (const std::string* v : {&a.PackageName, &a.HumpPackageName, &a.Package}) {
    if (!autocode::IsSinglePathComponent(*v)) return Error("名称不能含有路径: " + *v);
  }
  return autocode::CheckSourceNames(a);
}

// The output path of one template (empty when it has none) and whether it
// adds a directory to create.
std::string OutputPath(const std::string& location, const AutoCodeStruct& a) {
  std::string prefix = std::string(kAutoCodeTemplateRoot) + "/";
  std::string rel = location.rfind(prefix, 0) == 0 ? location.substr(prefix.size()) : location;
  if (rel == "readme.txt.tpl") return std::string(kAutoCodeWorkTree) + "/readme.txt";
  size_t slash = rel.rfind('/');
  if (slash == std::string::npos) return "";
  // Example: "server/api/api.go.tpl" with PackageName "shop" and HumpPackageName "Shop" gives file
  // "api.go", stem "api" and ext ".go", so the output is <work tree>/server/shop/api/Shop.go.
  std::string file = rel.substr(slash + 1);
  if (file.size() >= 4 && file.compare(file.size() - 4, 4, ".tpl") == 0) file.resize(file.size() - 4);
  // ext starts at the first dot: "a.b.go" gives stem "a" and ext ".b.go", which is not ".go" and
  // so takes PackageName. A file name with no dot, or a template at the top level other than the
  // readme, gets no output path.
  size_t dot = file.find('.');
  if (dot == std::string::npos) return "";
  std::string stem = file.substr(0, dot);
  std::string ext = file.substr(dot);
  std::string out_name = (ext == ".go" ? a.HumpPackageName : a.PackageName) + ext;
  return PathJoin({std::string(kAutoCodeWorkTree) + "/", rel.substr(0, slash), a.PackageName, stem, out_name});
}

// Errors are ignored, so a missing tree is no failure.
void RemoveWorkTree() {
  std::error_code ec;
  std::filesystem::remove_all(kAutoCodeWorkTree, ec);
}

}  // namespace

// Checks a trimmed copy, so the caller's struct stays as it was.
Status autocode::CheckRequest(AutoCodeStruct a) {
  utils::TrimSpace(a);
  for (auto& f : a.Fields) utils::TrimSpace(f);
  return CheckNames(a);
}

// Trims a in place, so later rendering sees the trimmed names, and fills the three out-lists from
// scratch. A template that fails to parse returns with the lists only partly filled.
Status AutoCodeService::getNeedList(AutoCodeStruct& a, std::vector<tplData>& jobs, std::vector<std::string>& paths,
                                    std::vector<std::string>& dirs) const {
  utils::TrimSpace(a);
  for (auto& f : a.Fields) utils::TrimSpace(f);
  auto st = CheckNames(a);
  if (!st.ok()) return st;
  auto files = GetAllTplFile(kAutoCodeTemplateRoot, {});
  if (!files.ok()) return files.error();
  jobs.clear();
  paths.clear();
  dirs.clear();
  for (const auto& f : *files) {
    tplData job;
    job.autoPackage = a.Package;
    job.locationPath = f;
    jobs.push_back(std::move(job));
  }
  // All templates are parsed before any path is computed, so one bad template stops the run before
  // anything is written.
  for (auto& job : jobs) {
    auto t = tmpl::Template::ParseFile(job.locationPath);
    if (!t.ok()) return t.error();
    job.template_ = std::move(*t);
  }
  for (auto& job : jobs) {
    job.autoCodePath = OutputPath(job.locationPath, a);
    bool readme = job.locationPath == std::string(kAutoCodeTemplateRoot) + "/readme.txt.tpl";
    size_t slash = job.autoCodePath.rfind('/');
    if (!readme && slash != std::string::npos) dirs.push_back(job.autoCodePath.substr(0, slash));
  }
  for (const auto& job : jobs) paths.push_back(job.autoCodePath);
  return Ok();
}

// Renders each output except .txt files, reads it back and wraps it as a fenced block named by its
// extension. The key joins the second and fourth path parts: with a one-part work tree w,
// w/server/shop/api/Shop.go keys as "server-api".
Result<std::map<std::string, std::string>> AutoCodeService::PreviewTemp(AutoCodeStruct a) const {
  std::lock_guard<std::recursive_mutex> lk(AutoCodeLock());
  autocode::SetDerivedFlags(a);
  std::vector<tplData> jobs;
  std::vector<std::string> paths, dirs;
  auto st = getNeedList(a, jobs, paths, dirs);
  if (!st.ok()) return st.error();
  st = utils::CreateDir(dirs);
  if (!st.ok()) return st.error();
  std::map<std::string, std::string> out;
  for (const auto& job : jobs) {
    const std::string& p = job.autoCodePath;
    size_t slash = p.rfind('/');
    size_t dot = p.rfind('.');
    // The extension counts only after the last slash, so a dot in a directory name gives none.
    std::string ext = (dot != std::string::npos && (slash == std::string::npos || dot > slash)) ? p.substr(dot) : "";
    if (ext == ".txt") continue;
    st = autocode::Render(job, a);
    if (!st.ok()) return st.error();
    auto content = utils::ReadWholeFile(p);
    if (!content.ok()) return content.error();
    std::string lang = ext;
    lang.erase(std::remove(lang.begin(), lang.end(), '.'), lang.end());
    std::string text = "```" + lang + "\n\n" + *content + "\n\n```";
    auto parts = Split(p, '/');
    std::string key = (parts.size() > 1 ? parts[1] : "") + "-" + (parts.size() > 3 ? parts[3] : "");
    out[key] = std::move(text);
  }
  RemoveWorkTree();
  return out;
}

// ---- generation ----

void AutoCodeService::addAutoMoveFile(tplData& job) const {
  // Chooses the final path from the output path's parts: parts[1] names the side (server or web),
  // D the kind, and F keeps the file name. A path that matches no rule leaves autoMoveFilePath
  // empty, and CreateTemp then does not move that file.
  auto parts = Split(job.autoCodePath, '/');
  size_t n = parts.size();
  if (n < 3) return;
  auto cfg = global::KVZ_CONFIG();
  const auto& ac = cfg->AutoCode;
  const std::string& F = parts[n - 1];
  const std::string& D = parts[n - 2];
  const std::string& pkg = job.autoPackage;
  if (Contains(parts[1], "server")) {
    const std::string* key = nullptr;
    // Substring matches are tried in this order and the first that fits wins.
    if (Contains(D, "router")) key = &ac.SRouter;
    else if (Contains(D, "api")) key = &ac.SApi;
    else if (Contains(D, "service")) key = &ac.SService;
    else if (Contains(D, "model")) key = &ac.SModel;
    else if (Contains(D, "request")) key = &ac.SRequest;
    if (key) job.autoMoveFilePath = PathJoin({ac.Root, ac.Server, Fill(*key, {pkg}), F});
    return;
  }
  if (Contains(parts[1], "web")) {
    const std::string& ent = parts[n - 3];
    // Any file name containing "js" goes to the web api directory, whatever D is; forms are
    // renamed, so "shop.vue" becomes "shopForm.vue" under the entity directory.
    if (Contains(F, "js")) {
      job.autoMoveFilePath = PathJoin({ac.Root, ac.Web, ac.WApi, F});
    } else if (Contains(D, "form")) {
      size_t dot = F.rfind('.');
      job.autoMoveFilePath = PathJoin({ac.Root, ac.Web, ac.WForm, ent, F.substr(0, dot) + "Form.vue"});
    } else if (Contains(D, "table")) {
      job.autoMoveFilePath = PathJoin({ac.Root, ac.Web, ac.WTable, ent, F});
    }
  }
}

// Adds the six CRUD routes under /<abbreviation>/ in one transaction, skipping any path and method
// pair already stored. It returns only the ids of new rows, so a second run for the same struct
// returns none.
Result<std::vector<uint64_t>> AutoCodeService::AutoCreateApi(const AutoCodeStruct& a) const {
  const std::string& ab = a.Abbreviation;
  const std::string& S = a.StructName;
  const std::string& d = a.Description;
  struct RowSpec { std::string path, method, desc; };
  const RowSpec rows[] = {
      {"/" + ab + "/create" + S, "POST", "新增" + d},
      {"/" + ab + "/delete" + S, "DELETE", "删除" + d},
      {"/" + ab + "/delete" + S + "ByIds", "DELETE", "批量删除" + d},
      {"/" + ab + "/update" + S, "PUT", "更新" + d},
      {"/" + ab + "/find" + S, "GET", "根据ID获取" + d},
      {"/" + ab + "/get" + S + "List", "GET", "获取" + d + "列表"},
  };
  auto db = global::KVZ_DB();
  if (!db) return Error("db no init");
  std::vector<uint64_t> ids;
  auto st = db.Transaction([&](orm::DB& tx) -> Status {
    for (const auto& r : rows) {
      sys::SysApi probe;
      auto found = tx.Model<sys::SysApi>().Where("path = ? AND method = ?", r.path, r.method).First(probe);
      // A lookup that fails for a reason other than not-found also skips the row instead of
      // failing the run.
      if (found.ok() || !orm::IsNotFound(found.error())) continue;
      sys::SysApi api;
      api.Path = r.path;
      api.Description = r.desc;
      api.ApiGroup = d;
      api.Method = r.method;
      auto c = tx.Create(api);
      if (!c.ok()) return c;
      ids.push_back(api.Model.ID);
    }
    return Ok();
  });
  if (!st.ok()) return st.error();
  return ids;
}

namespace {

// True when the cleaned target lies below the cleaned root.
bool BelowRoot(const std::string& target, const std::string& root) {
  // Equal paths do not count: root "/srv" accepts "/srv/a" but not "/srv" or "/srvx/a", and root
  // "/" accepts any absolute path except "/".
  std::string r = autocode::CleanPath(root);
  std::string t = autocode::CleanPath(target);
  if (r == "/") return t.size() > 1 && t[0] == '/';
  return t.size() > r.size() + 1 && t.compare(0, r.size(), r) == 0 && t[r.size()] == '/';
}

}  // namespace

// Renders every template into the work tree, then either zips the outputs or moves them and edits
// the registration files. The repeat check runs only for a move, and a history row is stored when
// moving or when API rows were asked for.
Status AutoCodeService::CreateTemp(AutoCodeStruct a, const std::vector<uint64_t>& ids) const {
  std::lock_guard<std::recursive_mutex> lk(AutoCodeLock());
  autocode::SetDerivedFlags(a);
  if (a.AutoMoveFile && AutoCodeHistoryServiceApp.Repeat(a.BusinessDB, a.StructName, a.Package)) return RepeatErr();
  std::vector<tplData> jobs;
  std::vector<std::string> paths, dirs;
  auto st = getNeedList(a, jobs, paths, dirs);
  if (!st.ok()) return st;
  // Serialized after trimming and flag setting, so the history holds what was actually rendered.
  std::string meta = record::Marshal(a);
  st = utils::CreateDir(dirs);
  if (!st.ok()) return st;
  for (const auto& job : jobs) {
    st = autocode::Render(job, a);
    if (!st.ok()) return st;
  }
  // Its destructor removes the work tree on every return below.
  struct Cleanup {
    ~Cleanup() { RemoveWorkTree(); }
  } cleanup;

  std::string id_list;
  // Ids are joined as "3;4;", each followed by a semicolon, the same shape as the moved and
  // injection lists.
  for (auto id : ids) id_list += std::to_string(id) + ";";
  std::string moved_list, injection_list;

  auto cfg = global::KVZ_CONFIG();
  const auto& ac = cfg->AutoCode;
  if (!a.AutoMoveFile) {
    st = utils::ZipFiles(kAutoCodeZip, paths, ".", ".");
    if (!st.ok()) return st;
  } else {
    // Init is rerun for this package so that the injection paths name its directories.
    Init(a.Package);
    for (auto& job : jobs) addAutoMoveFile(job);
    // Every target is checked before the first move, so a target outside the root or already
    // present stops the run with nothing moved.
    for (const auto& job : jobs) {
      if (job.autoMoveFilePath.empty()) continue;
      if (!BelowRoot(job.autoMoveFilePath, ac.Root)) return Error("目标路径不在autocode.root之下:" + job.autoMoveFilePath);
      if (utils::FileExist(job.autoMoveFilePath)) return Error("目标文件已存在:" + job.autoMoveFilePath + "\n");
    }
    // The registration files are edited after the move; one that is there
    // but is not well-formed source would refuse its edit and leave the
    // moved files unregistered, so it stops the generation before anything
    // is moved.
    std::vector<std::string> edited = {PathJoin({ac.Root, ac.Server, ac.SInitialize, "gorm.go"}),
                                       PathJoin({ac.Root, ac.Server, ac.SInitialize, "router.go"})};
    for (const auto& meta_entry : injectionPaths()) edited.push_back(meta_entry.path);
    for (const auto& path : edited) {
      if (!utils::FileExist(path)) continue;
      if (auto checked = ast::CheckFile(path); !checked.ok()) return checked;
    }
    for (const auto& job : jobs) {
      if (job.autoMoveFilePath.empty()) continue;
      st = utils::FileMove(job.autoCodePath, job.autoMoveFilePath);
      if (!st.ok()) return st;
    }
    auto& hooks = AutoCodeHooksApp();
    // A registration the injector refuses (a file that is not well-formed
    // source, say) does not undo the generation; it is logged so that the
    // administrator learns which file to mend.
    auto logged = [](const Status& st) {
      if (!st.ok()) global::KVZ_LOG().Error("注册代码失败!", {global::Err(st.error())});
    };
    if (hooks.AddRegisterTablesAst)
      logged(hooks.AddRegisterTablesAst(PathJoin({ac.Root, ac.Server, ac.SInitialize, "gorm.go"}), "RegisterTables",
                                        a.Package, utils::MaheHump(a.BusinessDB), a.StructName));
    if (hooks.AddRouterCode)
      logged(hooks.AddRouterCode(PathJoin({ac.Root, ac.Server, ac.SInitialize, "router.go"}), "Routers", a.Package,
                                 a.StructName));
    for (const auto& meta_entry : injectionPaths()) {
      std::string member = Fill(meta_entry.structNameF, {a.StructName});
      if (hooks.ImportForAutoEnter) logged(hooks.ImportForAutoEnter(meta_entry.path, meta_entry.funcName, member));
      // Each record is path@group@member; with structNameF "%sApi" and struct Shop the member is
      // "ShopApi".
      injection_list += meta_entry.path + "@" + meta_entry.funcName + "@" + member + ";";
    }
    for (const auto& job : jobs)
      if (!job.autoMoveFilePath.empty()) moved_list += job.autoMoveFilePath + ";";
  }

  // Stored when files were moved or when API rows were asked for, even if the id list is empty.
  if (a.AutoMoveFile || a.AutoCreateApiToSql) {
    auto db = global::KVZ_DB();
    if (!db) return Error("db no init");
    sys::SysAutoCodeHistory h;
    h.Package = a.Package;
    h.BusinessDB = a.BusinessDB;
    // Without a table name, the struct name is recorded instead.
    h.TableName = a.TableName.empty() ? a.StructName : a.TableName;
    h.RequestMeta = meta;
    h.AutoCodePath = moved_list;
    h.InjectionMeta = injection_list;
    h.StructName = a.StructName;
    h.StructCNName = a.Description;
    h.ApiIDs = id_list;
    h.Flag = 0;
    st = db.Create(h);
    if (!st.ok()) return st;
  }
  // A completed move ends in ErrAutoMove; only the zip path returns Ok.
  if (a.AutoMoveFile) return ErrAutoMove();
  return Ok();
}

// ---- packages ----

namespace {

// The empty string is reserved too, so a blank name is refused first.
const char* const kReservedPackages[] = {"autocode", "system", "example", ""};

std::string UpperFirst(std::string s) {
  if (!s.empty()) s[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(s[0])));
  return s;
}

// Creates the parent directories, then writes the text in full into a truncated file, retrying
// after EINTR and short writes.
Status WriteSkeleton(const std::string& path, const std::string& text) {
  size_t slash = path.rfind('/');
  if (slash != std::string::npos) {
    auto st = utils::MkdirAll(path.substr(0, slash), 0755);
    if (!st.ok()) return st;
  }
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return utils::SysError("open", path, errno);
  size_t off = 0;
  Status st;
  while (off < text.size()) {
    ssize_t n = ::write(fd, text.data() + off, text.size() - off);
    if (n < 0) {
      if (errno == EINTR) continue;
      st = utils::SysError("write", path, errno);
      break;
    }
    off += static_cast<size_t>(n);
  }
  if (::close(fd) != 0 && st.ok()) st = utils::SysError("close", path, errno);
  return st;
}

}  // namespace

Status AutoCodeService::CreateAutoCode(sys::SysAutoCode pkg) const {
  for (const char* r : kReservedPackages)
    if (pkg.PackageName == r) return Error("不能使用已保留的package name");
  if (!autocode::IsSinglePathComponent(pkg.PackageName)) return Error("名称不能含有路径: " + pkg.PackageName);
  if (auto st = autocode::CheckPackageName(pkg.PackageName); !st.ok()) return st;
  auto db = global::KVZ_DB();
  if (!db) return Error("db no init");
  sys::SysAutoCode existing;
  auto found = db.Model<sys::SysAutoCode>().Where("package_name = ?", pkg.PackageName).First(existing);
  // Any lookup result other than not-found, an error included, counts as a duplicate name.
  if (found.ok() || !orm::IsNotFound(found.error())) return Error("存在相同PackageName");
  auto st = CreatePackageTemp(pkg.PackageName);
  if (!st.ok()) return st;
  return db.Create(pkg);
}

// Writes an enter.go with an empty group type into service, router and api/v1 for the package,
// then asks the ImportReference hook to register each one. For "shop" in the router area that is
// import "server/router/shop", struct "Shop", package "shop" and group RouterGroup. An unset hook
// is skipped, and the first failing write or hook stops the rest.
Status AutoCodeService::CreatePackageTemp(const std::string& name) const {
  if (!autocode::IsSinglePathComponent(name)) return Error("名称不能含有路径: " + name);
  if (auto st = autocode::CheckPackageName(name); !st.ok()) return st;
  std::lock_guard<std::recursive_mutex> lk(AutoCodeLock());
  Init(name);
  auto cfg = global::KVZ_CONFIG();
  const auto& ac = cfg->AutoCode;
  struct Area { const char* key; const char* rel; std::string text; };
  const Area areas[] = {
      {"service", "service/%s/enter.go", "package " + name + "\n\n\ntype ServiceGroup struct {\n}\n\n"},
      {"router", "router/%s/enter.go", "package " + name + "\n\ntype RouterGroup struct {\n}\n"},
      {"api/v1", "api/v1/%s/enter.go", "package " + name + "\n\ntype ApiGroup struct {\n}\n"},
  };
  for (const auto& area : areas) {
    // For "shop", "service/%s/enter.go" becomes service/shop/enter.go below <root>/<server>.
    auto st = WriteSkeleton(PathJoin({ac.Root, ac.Server, autocode::CleanPath(Fill(area.rel, {name}))}), area.text);
    if (!st.ok()) return st;
  }
  auto& hooks = AutoCodeHooksApp();
  for (const auto& area : areas) {
    const auto& m = packageInjectionMap().at(area.key);
    if (!hooks.ImportReference) continue;
    auto st = hooks.ImportReference(m.path, Fill(m.importCodeF, {area.key, name}), Fill(m.structNameF, {UpperFirst(name)}),
                                    Fill(m.packageNameF, {name}), m.groupName);
    if (!st.ok()) return st;
  }
  return Ok();
}

Result<std::vector<sys::SysAutoCode>> AutoCodeService::GetPackage() const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db no init");
  std::vector<sys::SysAutoCode> out;
  auto st = db.Model<sys::SysAutoCode>().Order("id").Find(out);
  if (!st.ok()) return st.error();
  return out;
}

Status AutoCodeService::DelPackage(const sys::SysAutoCode& pkg) const {
  auto db = global::KVZ_DB();
  if (!db) return Error("db no init");
  // Only the row is deleted; the skeleton files and their registrations stay.
  auto n = db.Model<sys::SysAutoCode>().Where("id = ?", pkg.Model.ID).Delete();
  if (!n.ok()) return n.error();
  return Ok();
}

// ---- table drop and the discovery choice ----

namespace {

// An empty alias means the main database; an unknown alias yields an empty handle, which callers
// turn into their not-init error.
orm::DB ChosenDB(const std::string& businessDB) {
  if (businessDB.empty()) return global::KVZ_DB();
  auto list = global::KVZ_DBList();
  auto it = list.find(businessDB);
  return it == list.end() ? orm::DB() : it->second;
}

}  // namespace

Status AutoCodeService::DropTable(const std::string& businessDB, const std::string& tableName) const {
  orm::DB db = ChosenDB(businessDB);
  if (!db) return Error("db no init");
  // The dialect quotes the name, so it reaches the database as a single identifier.
  auto r = db.Exec("DROP TABLE " + db.dialect().Quote(tableName));
  if (!r.ok()) return r.error();
  return Ok();
}

// Picks the dialect helper from the system db type for the main database, or from the listed
// entry's type for an alias; unknown types and unknown aliases fall back to MySQL.
const kvz::system::Database& AutoCodeService::Database(const std::string& businessDB) const {
  auto cfg = global::KVZ_CONFIG();
  if (businessDB.empty()) {
    if (cfg->System.DbType == "pgsql") return AutoCodePgsql();
    if (cfg->System.DbType == "sqlite") return AutoCodeSqlite();
    return AutoCodeMysql();
  }
  for (const auto& e : cfg->DBList) {
    if (e.AliasName != businessDB) continue;
    if (e.Type == "mssql") return AutoCodeMssql();
    if (e.Type == "pgsql") return AutoCodePgsql();
    if (e.Type == "oracle") return AutoCodeOracle();
    if (e.Type == "sqlite") return AutoCodeSqlite();
    return AutoCodeMysql();
  }
  return AutoCodeMysql();
}

}  // namespace kvz::system
