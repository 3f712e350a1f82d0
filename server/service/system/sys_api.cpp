#include "service/system/sys_api.h"

#include "global/db.h"
#include "global/ent.h"
#include "model/system/ent/client.h"
#include "service/system/sys_casbin.h"

namespace kvz::system {

namespace {

using model::system::SysApi;

constexpr const char* kSameApi = "存在相同api";
constexpr const char* kSameApiPath = "存在相同api路径";

Result<orm::DB> MainDB() {
  auto db = global::KVZ_DB();
  if (!db) return Error("db not init");
  return db;
}

// The entity store's side of CreateApi: count the pair (deleted rows too),
// insert when none.
Status CreateInEntityStore(const SysApi& api) {
  auto client = global::KVZ_ENT_DB();
  if (!client) return Error("entity store not open");
  auto ctx = ent::Context::Background();
  auto count =
      client->SysApis.Query().Where(ent::sysapis::PathEQ(api.Path), ent::sysapis::MethodEQ(api.Method)).Count(ctx);
  // A failed count does not stop the insert: the insert then decides.
  if (count.ok() && *count > 0) return Error(kSameApi);
  auto create = client->SysApis.Create();
  create.SetAPIGroup(api.ApiGroup).SetPath(api.Path).SetDescription(api.Description);
  // The store gives "POST" when no method is set.
  if (!api.Method.empty()) create.SetMethod(api.Method);
  auto saved = create.Save(ctx);
  if (!saved.ok()) return saved.error();
  return Ok();
}

// Where the entity store cannot take the row, KVZ_DB does, so that the row
// reaches the registry's lists on every database type.
Status CreateInMainDB(const SysApi& api, const Error& store_error) {
  auto db = global::KVZ_DB();
  if (!db) return store_error;
  auto n = db.Model<SysApi>().Unscoped().Where("path = ? AND method = ?", api.Path, api.Method).Count();
  if (n.ok() && *n > 0) return Error(kSameApi);
  SysApi row;
  row.Path = api.Path;
  row.Description = api.Description;
  row.ApiGroup = api.ApiGroup;
  row.Method = api.Method;
  if (auto st = db.Create(row); !st.ok()) return Error(store_error.text() + "; " + st.error().text(), st.error());
  return Ok();
}

}  // namespace

const std::vector<std::string>& ApiOrderKeys() {
  static const std::vector<std::string> keys{"id", "path", "api_group", "description", "method"};
  return keys;
}

Status ApiService::CreateApi(const SysApi& api) const {
  auto st = CreateInEntityStore(api);
  if (st.ok() || st.error().text() == kSameApi) return st;
  return CreateInMainDB(api, st.error());
}

std::optional<SysApi> ApiService::GetApiByPath(const std::string& path) const {
  auto db = global::KVZ_DB();
  if (!db) return std::nullopt;
  SysApi api;
  if (!db.Model<SysApi>().Where("path = ?", path).First(api).ok()) return std::nullopt;
  return api;
}

Status ApiService::DeleteApi(const SysApi& in) const {
  auto db = MainDB();
  if (!db) return db.error();
  SysApi api;
  if (auto st = db->Model<SysApi>().Where("id = ?", in.Model.ID).First(api); !st) return st;
  if (RestoresRules(api.Path, api.Method)) return Error(kErrRestoreRouteKept);
  if (auto n = db->Model<SysApi>().Where("id = ?", api.Model.ID).Delete(); !n) return n.error();
  (void)CasbinServiceApp.ClearCasbin(1, {api.Path, api.Method});
  return Ok();
}

Status ApiService::GetAPIInfoList(const SysApi& filter, const request::PageInfo& info, const std::string& order,
                                  bool desc, std::vector<SysApi>& list, int64_t& total) const {
  list.clear();
  total = 0;
  auto db = MainDB();
  if (!db) return db.error();
  auto q = db->Model<SysApi>();
  // "%" and "_" in the filter act as wildcards, as the console expects.
  if (!filter.Path.empty()) q.Where("path LIKE ?", "%" + filter.Path + "%");
  if (!filter.Description.empty()) q.Where("description LIKE ?", "%" + filter.Description + "%");
  if (!filter.Method.empty()) q.Where("method = ?", filter.Method);
  if (!filter.ApiGroup.empty()) q.Where("api_group = ?", filter.ApiGroup);

  auto n = q.Count();
  if (!n) return n.error();
  total = *n;

  if (!order.empty()) {
    bool allowed = false;
    for (const auto& k : ApiOrderKeys()) allowed = allowed || k == order;
    if (!allowed) return Error("非法的排序字段: " + order);
    q.OrderBy(order, desc, ApiOrderKeys());
    // Ties are broken by the key, so that pages partition the rows on
    // every database.
    q.Order(desc ? "id DESC" : "id");
  } else {
    q.Order("api_group").Order("id");
  }
  // A page size of 0 asks for no row; a negative one for every row.
  if (info.PageSize == 0) return Ok();
  if (info.PageSize > 0) {
    q.Limit(info.PageSize);
    int64_t skip = static_cast<int64_t>(info.PageSize) * (static_cast<int64_t>(info.Page) - 1);
    if (skip > 0) q.Offset(skip);
  }
  return q.Find(list);
}

Result<std::vector<SysApi>> ApiService::GetAllApis() const {
  auto db = MainDB();
  if (!db) return db.error();
  std::vector<SysApi> list;
  if (auto st = db->Model<SysApi>().Find(list); !st) return st.error();
  return list;
}

Result<SysApi> ApiService::GetApiById(int64_t id) const {
  auto db = MainDB();
  if (!db) return db.error();
  SysApi api;
  if (auto st = db->Model<SysApi>().Where("id = ?", id).First(api); !st) return st.error();
  return api;
}

Status ApiService::UpdateApi(const SysApi& api) const {
  auto db = MainDB();
  if (!db) return db.error();
  SysApi old;
  auto loaded = db->Model<SysApi>().Where("id = ?", api.Model.ID).First(old);
  if (old.Path != api.Path || old.Method != api.Method) {
    SysApi dup;
    auto found = db->Model<SysApi>().Where("path = ? AND method = ?", api.Path, api.Method).First(dup);
    if (found.ok() || !orm::IsNotFound(found.error())) return Error(kSameApiPath);
  }
  if (!loaded) return loaded;
  if (RestoresRules(old.Path, old.Method) && !RestoresRules(api.Path, api.Method)) return Error(kErrRestoreRouteKept);
  if (auto st = CasbinServiceApp.UpdateCasbinApi(old.Path, api.Path, old.Method, api.Method); !st) return st;
  // Every column is written from the request; the creation time stays the
  // stored one (a client that leaves it out must not erase it).
  SysApi row = api;
  row.Model.CreatedAt = old.Model.CreatedAt;
  row.Model.DeletedAt.reset();
  return db->Save(row);
}

Status ApiService::DeleteApisByIds(const request::IdsReq& ids) const {
  if (ids.Ids.empty()) return Ok();
  auto db = MainDB();
  if (!db) return db.error();
  std::vector<SysApi> apis;
  if (auto st = db->Model<SysApi>().Where("id IN ?", ids.Ids).Find(apis); !st) return st;
  if (apis.empty()) return Ok();
  for (const auto& a : apis)
    if (RestoresRules(a.Path, a.Method)) return Error(kErrRestoreRouteKept);
  std::vector<uint64_t> found;
  for (const auto& a : apis) found.push_back(a.Model.ID);
  if (auto n = db->Model<SysApi>().Where("id IN ?", found).Delete(); !n) return n.error();
  for (const auto& a : apis) (void)CasbinServiceApp.ClearCasbin(1, {a.Path, a.Method});
  return Ok();
}

Status ApiService::FreshCasbin() const { return CasbinServiceApp.LoadPolicy(); }

}  // namespace kvz::system
