// "sys_dictionaries": the six built-in dictionaries.
#include "model/system/records.h"
#include "source/system/common.h"

namespace kvz::source {

namespace {

using model::system::SysDictionary;

// One seed dictionary: a display name, a type key and a description. ExistingData and DataInserted
// look rows up by the type key, not by the name.
struct Row { const char *name, *type, *desc; };
// ExistingData walks these rows in this order, so the list it hands on keeps this order. The last
// row's type "bool" is the one DataInserted checks for.
const Row kRows[] = {
    {"性别", "gender", "性别字典"},
    {"数据库int类型", "int", "int类型对应的数据库类型"},
    {"数据库时间日期类型", "time.Time", "数据库时间日期类型"},
    {"数据库浮点型", "float64", "数据库浮点型"},
    {"数据库字符串", "string", "数据库字符串"},
    {"数据库bool类型", "bool", "数据库bool类型"},
};

// Besides the SubInitializer steps it offers ExistingData, which rebuilds the context value from
// rows already stored.
class InitDict final : public SubInitializer, public ResumableInitializer {
 public:
  std::string InitializerName() const override { return "sys_dictionaries"; }

  Result<InitContext> MigrateTable(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    auto st = db->AutoMigrate<SysDictionary>();
    if (!st.ok()) return st.error();
    return ctx;
  }

  bool TableCreated(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    return db && TablesExist<SysDictionary>(*db);
  }

  // Builds one record per kRows entry, each with Status true, and inserts them all with CreateAll.
  // On success the list goes into the context under "sys_dictionaries" for the seeds that follow.
  Result<InitContext> InitializeData(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    std::vector<SysDictionary> entities;
    for (const auto& r : kRows) {
      SysDictionary d;
      d.Name = r.name;
      d.Type = r.type;
      d.Desc = r.desc;
      d.Status = true;
      entities.push_back(std::move(d));
    }
    auto st = CreateAll(*db, entities);
    if (!st.ok()) return Wrap(InitializerName() + "表数据初始化失败!", st.error());
    return ctx.WithValue(InitializerName(), entities);
  }

  // The data counts as inserted when a dictionary of type "bool" is found; that type is the last
  // row seeded.
  bool DataInserted(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return false;
    SysDictionary d;
    return Present(db->Model<SysDictionary>().Where("type = ?", "bool").First(d));
  }

  // The built-in dictionaries found, in their seed order.
  Result<InitContext> ExistingData(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    std::vector<SysDictionary> found;
    for (const auto& r : kRows) {
      SysDictionary d;
      auto st = db->Model<SysDictionary>().Where("type = ?", r.type).First(d);
      // A row that is not found is skipped, so an earlier run that stopped partway yields a
      // shorter list. Any other lookup error aborts.
      if (st.ok()) found.push_back(std::move(d));
      else if (!orm::IsNotFound(st.error())) return st.error();
    }
    return ctx.WithValue(InitializerName(), found);
  }
};

}  // namespace

// Hands the initializer out behind the SubInitializer interface.
std::shared_ptr<SubInitializer> NewInitDict() { return std::make_shared<InitDict>(); }

}  // namespace kvz::source
