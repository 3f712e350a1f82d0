/*
 * Holds the table of grantable API routes and the "sys_apis" seed that writes them. SeedApis
 * builds the rows once and hands out the same vector; the policy seed in casbin.cpp walks it too.
 * InitApi migrates the table, inserts one SysApi per row in a single transaction, and puts the
 * inserted entities into the set-up context under its own name for later seeds. DataInserted
 * checks for the table's last row to tell whether the seeding already ran.
 */
#include "source/system/api.h"

#include "model/system/identity.h"
#include "source/system/common.h"

namespace kvz::source {

// The function-local static is built on the first call, thread-safely, and lives for the whole
// process, so the returned reference never dangles. Row order is the insert order here and the
// rule order in casbin.cpp.
const std::vector<ApiRow>& SeedApis() {
  // Each row is group, method, path, description. One path can appear under several methods:
  // "/customer/customer" has PUT, POST, DELETE and GET rows, which become separate API entries and
  // separate policy rules.
  static const std::vector<ApiRow> rows = {
      {"base", "POST", "/base/login", "用户登录(必选)"},

      {"jwt", "POST", "/jwt/jsonInBlacklist", "jwt加入黑名单(退出，必选)"},

      {"系统用户", "DELETE", "/user/deleteUser", "删除用户"},
      {"系统用户", "POST", "/user/admin_register", "用户注册"},
      {"系统用户", "POST", "/user/getUserList", "获取用户列表"},
      {"系统用户", "PUT", "/user/setUserInfo", "设置用户信息"},
      {"系统用户", "PUT", "/user/setSelfInfo", "设置自身信息(必选)"},
      {"系统用户", "GET", "/user/getUserInfo", "获取自身信息(必选)"},
      {"系统用户", "POST", "/user/setUserAuthorities", "设置权限组"},
      {"系统用户", "POST", "/user/changePassword", "修改密码（建议选择)"},
      {"系统用户", "POST", "/user/setUserAuthority", "修改用户角色(必选)"},
      {"系统用户", "POST", "/user/resetPassword", "重置用户密码"},

      {"api", "POST", "/api/createApi", "创建api"},
      {"api", "POST", "/api/deleteApi", "删除Api"},
      {"api", "POST", "/api/updateApi", "更新Api"},
      {"api", "POST", "/api/getApiList", "获取api列表"},
      {"api", "POST", "/api/getAllApis", "获取所有api"},
      {"api", "POST", "/api/getApiById", "获取api详细信息"},
      {"api", "DELETE", "/api/deleteApisByIds", "批量删除api"},

      {"角色", "POST", "/authority/copyAuthority", "拷贝角色"},
      {"角色", "POST", "/authority/createAuthority", "创建角色"},
      {"角色", "POST", "/authority/deleteAuthority", "删除角色"},
      {"角色", "PUT", "/authority/updateAuthority", "更新角色信息"},
      {"角色", "POST", "/authority/getAuthorityList", "获取角色列表"},
      {"角色", "POST", "/authority/setDataAuthority", "设置角色资源权限"},

      {"casbin", "POST", "/casbin/updateCasbin", "更改角色api权限"},
      {"casbin", "POST", "/casbin/getPolicyPathByAuthorityId", "获取权限列表"},

      {"菜单", "POST", "/menu/addBaseMenu", "新增菜单"},
      {"菜单", "POST", "/menu/getMenu", "获取菜单树(必选)"},
      {"菜单", "POST", "/menu/deleteBaseMenu", "删除菜单"},
      {"菜单", "POST", "/menu/updateBaseMenu", "更新菜单"},
      {"菜单", "POST", "/menu/getBaseMenuByName", "根据id获取菜单"},
      {"菜单", "POST", "/menu/getMenuList", "分页获取基础menu列表"},
      {"菜单", "POST", "/menu/getBaseMenuTree", "获取用户动态路由"},
      {"菜单", "POST", "/menu/getMenuAuthority", "获取指定角色menu"},
      {"菜单", "POST", "/menu/addMenuAuthority", "增加menu和角色关联关系"},
      {"菜单", "POST", "/menu/exportMenuConfig", "导出菜单配置"},

      {"分片上传", "GET", "/fileUploadAndDownload/findFile", "寻找目标文件（秒传）"},
      {"分片上传", "POST", "/fileUploadAndDownload/breakpointContinue", "断点续传"},
      {"分片上传", "POST", "/fileUploadAndDownload/breakpointContinueFinish", "断点续传完成"},
      {"分片上传", "POST", "/fileUploadAndDownload/removeChunk", "上传完成移除文件"},

      {"文件上传与下载", "POST", "/fileUploadAndDownload/upload", "文件上传示例"},
      {"文件上传与下载", "POST", "/fileUploadAndDownload/deleteFile", "删除文件"},
      {"文件上传与下载", "POST", "/fileUploadAndDownload/editFileName", "文件名或者备注编辑"},
      {"文件上传与下载", "POST", "/fileUploadAndDownload/getFileList", "获取上传文件列表"},

      {"系统服务", "POST", "/system/getServerInfo", "获取服务器信息"},
      {"系统服务", "POST", "/system/getSystemConfig", "获取配置文件内容"},
      {"系统服务", "POST", "/system/setSystemConfig", "设置配置文件内容"},

      {"客户", "PUT", "/customer/customer", "更新客户"},
      {"客户", "POST", "/customer/customer", "创建客户"},
      {"客户", "DELETE", "/customer/customer", "删除客户"},
      {"客户", "GET", "/customer/customer", "获取单一客户"},
      {"客户", "GET", "/customer/customerList", "获取客户列表"},

      {"代码生成器", "GET", "/autoCode/getDB", "获取所有数据库"},
      {"代码生成器", "GET", "/autoCode/getTables", "获取数据库表"},
      {"代码生成器", "POST", "/autoCode/createTemp", "自动化代码"},
      {"代码生成器", "POST", "/autoCode/preview", "预览自动化代码"},
      {"代码生成器", "GET", "/autoCode/getColumn", "获取所选table的所有字段"},
      {"代码生成器", "POST", "/autoCode/createPlug", "自动创建插件包"},
      {"代码生成器", "POST", "/autoCode/installPlugin", "安装插件"},
      {"代码生成器", "POST", "/autoCode/pubPlug", "打包插件"},

      {"包（pkg）生成器", "POST", "/autoCode/createPackage", "生成包(package)"},
      {"包（pkg）生成器", "POST", "/autoCode/getPackage", "获取所有包(package)"},
      {"包（pkg）生成器", "POST", "/autoCode/delPackage", "删除包(package)"},

      {"代码生成器历史", "POST", "/autoCode/getMeta", "获取meta信息"},
      {"代码生成器历史", "POST", "/autoCode/rollback", "回滚自动生成代码"},
      {"代码生成器历史", "POST", "/autoCode/getSysHistory", "查询回滚记录"},
      {"代码生成器历史", "POST", "/autoCode/delSysHistory", "删除回滚记录"},

      {"系统字典详情", "PUT", "/sysDictionaryDetail/updateSysDictionaryDetail", "更新字典内容"},
      {"系统字典详情", "POST", "/sysDictionaryDetail/createSysDictionaryDetail", "新增字典内容"},
      {"系统字典详情", "DELETE", "/sysDictionaryDetail/deleteSysDictionaryDetail", "删除字典内容"},
      {"系统字典详情", "GET", "/sysDictionaryDetail/findSysDictionaryDetail", "根据ID获取字典内容"},
      {"系统字典详情", "GET", "/sysDictionaryDetail/getSysDictionaryDetailList", "获取字典内容列表"},

      {"系统字典", "POST", "/sysDictionary/createSysDictionary", "新增字典"},
      {"系统字典", "DELETE", "/sysDictionary/deleteSysDictionary", "删除字典"},
      {"系统字典", "PUT", "/sysDictionary/updateSysDictionary", "更新字典"},
      {"系统字典", "GET", "/sysDictionary/findSysDictionary", "根据ID获取字典"},
      {"系统字典", "GET", "/sysDictionary/getSysDictionaryList", "获取字典列表"},

      {"操作记录", "POST", "/sysOperationRecord/createSysOperationRecord", "新增操作记录"},
      {"操作记录", "GET", "/sysOperationRecord/findSysOperationRecord", "根据ID获取操作记录"},
      {"操作记录", "GET", "/sysOperationRecord/getSysOperationRecordList", "获取操作记录列表"},
      {"操作记录", "DELETE", "/sysOperationRecord/deleteSysOperationRecord", "删除操作记录"},
      {"操作记录", "DELETE", "/sysOperationRecord/deleteSysOperationRecordByIds", "批量删除操作历史"},

      {"断点续传(插件版)", "POST", "/simpleUploader/upload", "插件版分片上传"},
      {"断点续传(插件版)", "GET", "/simpleUploader/checkFileMd5", "文件完整度验证"},
      {"断点续传(插件版)", "GET", "/simpleUploader/mergeFileMd5", "上传完成合并文件"},

      {"email", "POST", "/email/emailTest", "发送测试邮件"},
      {"email", "POST", "/email/emailSend", "发送邮件示例"},

      {"按钮权限", "POST", "/authorityBtn/setAuthorityBtn", "设置按钮权限"},
      {"按钮权限", "POST", "/authorityBtn/getAuthorityBtn", "获取已有按钮权限"},
      {"按钮权限", "POST", "/authorityBtn/canRemoveAuthorityBtn", "删除按钮"},

      {"万用表格", "POST", "/chatGpt/getTable", "通过gpt获取内容"},
      {"万用表格", "POST", "/chatGpt/createSK", "录入sk"},
      {"万用表格", "GET", "/chatGpt/getSK", "获取sk"},
      {"万用表格", "DELETE", "/chatGpt/deleteSK", "删除sk"},
  };
  // Callers get the same vector each time and must not expect a copy.
  return rows;
}

namespace {

using model::system::SysApi;

// The seed for "sys_apis". It is not resumable, so no stored entities are handed to later seeds
// when the data already exists.
class InitApi final : public SubInitializer {
 public:
  std::string InitializerName() const override { return "sys_apis"; }

  // Fails with ErrMissingDBContext when the context has no live handle; otherwise AutoMigrate
  // creates or updates the table.
  Result<InitContext> MigrateTable(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    auto st = db->AutoMigrate<SysApi>();
    if (!st.ok()) return st.error();
    return ctx;
  }

  // False without a handle, and false when the catalogue query fails, because TablesExist treats
  // an error as absent.
  bool TableCreated(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    return db && TablesExist<SysApi>(*db);
  }

  // The data step needs the table from MigrateTable.
  Result<InitContext> InitializeData(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return service::system::ErrMissingDBContext;
    std::vector<SysApi> entities;
    // Copies each row field by field into a SysApi in table order, so insertion follows the order
    // of SeedApis.
    for (const auto& r : SeedApis()) {
      SysApi a;
      a.ApiGroup = r.group;
      a.Method = r.method;
      a.Path = r.path;
      a.Description = r.description;
      entities.push_back(std::move(a));
    }
    // CreateAll inserts inside one transaction, so a failure on any row leaves none of them. The
    // wrapped error keeps the cause after the seed's name.
    auto st = CreateAll(*db, entities);
    if (!st.ok()) return Wrap(InitializerName() + "表数据初始化失败!", st.error());
    // The vector inserted here, not SeedApis, goes into the context under "sys_apis", so later
    // seeds read the entities as they were created.
    return ctx.WithValue(InitializerName(), entities);
  }

  // Since inserts are all-or-none, finding the last table row
  // ("/authorityBtn/canRemoveAuthorityBtn", POST) stands for the whole set. Present also counts a
  // query error as found, so a failing probe reports the data as inserted.
  bool DataInserted(const InitContext& ctx) override {
    const orm::DB* db = DBOf(ctx);
    if (!db) return false;
    SysApi a;
    return Present(db->Model<SysApi>()
                       .Where("path = ? AND method = ?", "/authorityBtn/canRemoveAuthorityBtn", "POST")
                       .First(a));
  }
};

}  // namespace

std::shared_ptr<SubInitializer> NewInitApi() { return std::make_shared<InitApi>(); }

}  // namespace kvz::source
