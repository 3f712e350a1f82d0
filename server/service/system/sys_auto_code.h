#pragma once
// AutoCodeService: the code generator. It renders the templates under
// resource/autocode_template for one entity into the working tree
// autocode_template/, previews the result, packs it into an archive or
// moves it into the configured source tree and registers it there, keeps
// generator packages, and lists databases, tables and columns.
//
// Preview, generation, package creation and rollback share the working
// tree, the archive path, the injection tables and the edited source files,
// so they run one at a time under AutoCodeLock().
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "model/common/request.h"
#include "model/system/records.h"
#include "model/system/response/sys_auto_code.h"
#include "model/system/sys_auto_code_struct.h"
#include "utils/error.h"
#include "utils/tmpl/template.h"

namespace kvz::system {

using model::system::AutoCodeStruct;

inline constexpr const char* kAutoCodeTemplateRoot = "resource/autocode_template";
inline constexpr const char* kAutoCodeWorkTree = "autocode_template";
inline constexpr const char* kAutoCodeZip = "./kelvanzorin.zip";

// Sentinels: a live generation of the same entity exists; and the success
// signal of a generation that moved its output into the source tree.
inline constexpr const char* kRepeatErr = "重复创建";
inline constexpr const char* kErrAutoMove = "创建代码成功并移动文件成功";
Error RepeatErr();
Error ErrAutoMove();
inline bool IsRepeatErr(const Error& e) { return e.is(kRepeatErr); }
inline bool IsErrAutoMove(const Error& e) { return e.is(kErrAutoMove); }

// The generator's process-wide lock (re-entrant: the generation handler
// holds it around the service call until the archive is sent).
std::recursive_mutex& AutoCodeLock();

// The source edits and the API-registry removal the generator calls. They
// are wired to the injection library and the API service by default;
// tests replace them to watch the calls.
struct AutoCodeHooks {
  std::function<Status(const std::string& path, const std::string& group, const std::string& field)> ImportForAutoEnter;
  std::function<Status(const std::string& path, const std::string& import_code, const std::string& struct_name,
                       const std::string& package_name, const std::string& group_name)>
      ImportReference;
  std::function<Status(const std::string& path, const std::string& func, const std::string& pkg,
                       const std::string& db, const std::string& model)>
      AddRegisterTablesAst;
  std::function<Status(const std::string& path, const std::string& func, const std::string& pkg,
                       const std::string& model)>
      AddRouterCode;
  std::function<Status(const std::string& pkg, const std::string& model)> RollBackAst;
  std::function<Status(const kvz::request::IdsReq&)> DeleteApisByIds;
};
AutoCodeHooks& AutoCodeHooksApp();

// One template job.
struct tplData {
  tmpl::Template template_;
  std::string autoPackage;
  std::string locationPath;
  std::string autoCodePath;
  std::string autoMoveFilePath;
};

struct injectionMeta {
  std::string path;
  std::string funcName;
  std::string structNameF;
};

struct astInjectionMeta {
  std::string path;
  std::string importCodeF;
  std::string structNameF;
  std::string packageNameF;
  std::string groupName;
};

// Rebuilds the injection tables for one generator package (caller holds
// AutoCodeLock()).
void Init(const std::string& package);
const std::vector<injectionMeta>& injectionPaths();
const std::map<std::string, astInjectionMeta>& packageInjectionMap();

// Helpers shared with the history service and the tests.
namespace autocode {
// Joins with "/" and cleans the result ("a//b/../c" -> "a/c"); empty parts
// are skipped.
std::string PathJoin(const std::vector<std::string>& parts);
std::string CleanPath(const std::string& p);
// Fills each "%s" of the format with the next argument.
std::string Fill(const std::string& format, const std::vector<std::string>& args);
// A name used as one path component: no "/" or "\", not "." or "..".
bool IsSinglePathComponent(const std::string& name);
// Every name that becomes an identifier of the generated source or of an
// edited source file (struct, packages, abbreviation, fields, columns, the
// business database's variable) must be one, and the texts that land inside
// its literals and comments must not end them. Checked before anything is
// written.
Status CheckSourceNames(const AutoCodeStruct& a);
// Both checks on the request as generation sees it (texts trimmed), for a
// caller that must refuse before it writes anything of its own.
Status CheckRequest(AutoCodeStruct a);
// A generator package's name becomes the package clause of its files.
Status CheckPackageName(const std::string& name);
// Sets DictTypes and the flags derived from the fields.
void SetDerivedFlags(AutoCodeStruct& a);
// PackageT: Package with its first byte in upper case.
void SetPackageT(AutoCodeStruct& a);
// The data the templates see: every field under its own name.
std::string TemplateDataJson(const AutoCodeStruct& a);
// Renders one job into its output file (created 0755, cut to the output).
Status Render(const tplData& job, const AutoCodeStruct& a);
}  // namespace autocode

// Database discovery, one implementation per database type.
class Database {
 public:
  virtual ~Database() = default;
  virtual Result<std::vector<model::system::response::Column>> GetColumn(const std::string& businessDB,
                                                                        const std::string& tableName,
                                                                        const std::string& dbName) const = 0;
  virtual Result<std::vector<model::system::response::Db>> GetDB(const std::string& businessDB) const = 0;
  virtual Result<std::vector<model::system::response::Table>> GetTables(const std::string& businessDB,
                                                                       const std::string& dbName) const = 0;
};

const Database& AutoCodeMysql();
const Database& AutoCodeMssql();
const Database& AutoCodePgsql();
const Database& AutoCodeOracle();
const Database& AutoCodeSqlite();

class AutoCodeService {
 public:
  // Depth-first list of the ".tpl" files below dir, in name order.
  Result<std::vector<std::string>> GetAllTplFile(const std::string& dir, std::vector<std::string> found) const;
  // Trims the request's texts, discovers and parses the templates and names
  // every output: (jobs, output paths, directories to create).
  Status getNeedList(AutoCodeStruct& a, std::vector<tplData>& jobs, std::vector<std::string>& paths,
                     std::vector<std::string>& dirs) const;
  // Rendered texts keyed by "<top>-<kind>", each fenced as a code block.
  Result<std::map<std::string, std::string>> PreviewTemp(AutoCodeStruct a) const;
  // No error: the archive kvz::system::kAutoCodeZip was written;
  // ErrAutoMove(): moved and registered; any other error: failure.
  Status CreateTemp(AutoCodeStruct a, const std::vector<uint64_t>& ids) const;
  void addAutoMoveFile(tplData& job) const;
  Result<std::vector<uint64_t>> AutoCreateApi(const AutoCodeStruct& a) const;

  // Generator packages.
  Status CreateAutoCode(model::system::SysAutoCode pkg) const;
  Status CreatePackageTemp(const std::string& packageName) const;
  Result<std::vector<model::system::SysAutoCode>> GetPackage() const;
  Status DelPackage(const model::system::SysAutoCode& pkg) const;

  Status DropTable(const std::string& businessDB, const std::string& tableName) const;
  const kvz::system::Database& Database(const std::string& businessDB) const;
};

inline const AutoCodeService AutoCodeServiceApp{};

}  // namespace kvz::system
