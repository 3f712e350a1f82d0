// "sys_dictionary_details": the entries of the six built-in dictionaries,
// attached to the dictionaries the previous seed inserted.
#include "model/system/records.h"
#include "source/system/common.h"

namespace kvz::source {

namespace {

using model::system::SysDictionary;
using model::system::SysDictionaryDetail;

struct Entry {
  const char* label;
  int64_t value;
};

// Per dictionary type, in the dictionaries' order; value and sort are equal.
const std::vector<std::pair<std::string, std::vector<Entry>>>& Entries() {
  static const std::vector<std::pair<std::string, std::vector<Entry>>> e = {
      {"gender", {{"男", 1}, {"女", 2}}},
      {"int", {{"smallint", 1}, {"mediumint", 2}, {"int", 3}, {"bigint", 4}}},
      {"time.Time", {{"date", 0}, {"time", 1}, {"year", 2}, {"datetime", 3}, {"timestamp", 5}}},
      {"float64", {{"float", 0}, {"double", 1}, {"decimal", 2}}},
      {"string",
       {{"char", 0}, {"varchar", 1}, {"tinyblob", 2}, {"tinytext", 3}, {"text", 4}, {"blob", 5},
        {"mediumblob", 6}, {"mediumtext", 7}, {"longblob", 8}, {"longtext", 9}}},
      {"bool", {{"tinyint", 0}}},
  };
  return e;
}

class InitDictDetail final : public SubInitializer {
 public:
  std::string InitializerName() const override { return "sys_dictionary_details"; }

  Result<InitContext> MigrateTable(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    auto st = db->AutoMigrate<SysDictionaryDetail>();
    if (!st.ok()) return st.error();
    return ctx;
  }

  bool TableCreated(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    return db && TablesExist<SysDictionaryDetail>(*db);
  }

  Result<InitContext> InitializeData(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    const auto* dicts = ctx.Get<std::vector<SysDictionary>>("sys_dictionaries");
    if (!dicts) return Wrap("未找到 sys_dictionaries 表初始化数据", service::system::ErrMissingDependentContext);
    // Matched by type, so that dictionaries read back from an earlier run
    // get their own entries whatever their order; every entry in one
    // transaction, so that a stopped run leaves none to be doubled.
    std::vector<SysDictionaryDetail> details;
    for (const auto& [type, entries] : Entries()) {
      const SysDictionary* d = nullptr;
      for (const auto& x : *dicts)
        if (x.Type == type) d = &x;
      if (!d) continue;
      for (const auto& e : entries) {
        SysDictionaryDetail x;
        x.Label = e.label;
        x.Value = e.value;
        x.Sort = e.value;
        x.Status = true;
        x.SysDictionaryID = static_cast<int64_t>(d->Model.ID);
        details.push_back(std::move(x));
      }
    }
    auto st = CreateAll(*db, details);
    if (!st.ok()) return Wrap(InitializerName() + "表数据初始化失败!", st.error());
    return ctx;
  }

  bool DataInserted(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return false;
    SysDictionary d;
    auto st = db->Model<SysDictionary>().Where("name = ?", "数据库bool类型").First(d);
    if (!st.ok()) return false;
    std::vector<SysDictionaryDetail> details;
    st = db->Model<SysDictionaryDetail>().Where("sys_dictionary_id = ?", d.Model.ID).Order("id").Find(details);
    return st.ok() && !details.empty() && details[0].Label == "tinyint";
  }
};

}  // namespace

std::shared_ptr<SubInitializer> NewInitDictDetail() { return std::make_shared<InitDictDetail>(); }

}  // namespace kvz::source
