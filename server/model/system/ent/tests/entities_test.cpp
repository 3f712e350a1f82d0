// All 22 entities: the client's members, the table descriptions, the shape
// of the generated builders and the kinds the other entities bring.
#include <gtest/gtest.h>

#include <filesystem>
#include <unistd.h>

#include "model/system/ent/client.h"

namespace kvz::ent {
namespace {

// Which operations a builder has, checked at compile time.
template <class B> concept HasSetNillableUpdatedAt = requires(B b) { b.SetNillableUpdatedAt(std::optional<kvz::Time>()); };
template <class B> concept HasSetNillableCreatedAt = requires(B b) { b.SetNillableCreatedAt(std::optional<kvz::Time>()); };
template <class B> concept HasClearPath = requires(B b) { b.ClearPath(); };
template <class B> concept HasSetID = requires(B b) { b.SetID(int64_t{1}); };
template <class B> concept HasSetCreatedAt = requires(B b) { b.SetCreatedAt(kvz::Time()); };
template <class B> concept HasSelect = requires(B b) { b.Select(std::string("path")); };
template <class B> concept HasAddAuthorityID = requires(B b) { b.AddAuthorityID(int64_t{1}); };
template <class B> concept HasAppendUsers = requires(B b) { b.AppendUsers(std::vector<std::string>{}); };
template <class B> concept HasSetNillableUsers = requires(B b) { b.SetNillableUsers(std::optional<std::vector<std::string>>()); };
template <class B> concept HasClearCreatedAt = requires(B b) { b.ClearCreatedAt(); };
template <class B> concept HasSetSysUserID = requires(B b) { b.SetSysUserID(int64_t{1}); };

static_assert(HasSetNillableUpdatedAt<SysApisCreate>);
static_assert(!HasSetNillableUpdatedAt<SysApisUpdate> && !HasSetNillableUpdatedAt<SysApisUpdateOne>);
static_assert(HasSetNillableCreatedAt<SysApisUpdate> && HasClearPath<SysApisUpdateOne>);
static_assert(HasSetID<SysApisCreate> && !HasSetID<SysApisUpdate> && !HasSetID<SysAuthoritiesCreate>);
static_assert(HasSelect<SysApisUpdateOne> && !HasSelect<SysApisUpdate>);
static_assert(HasSetCreatedAt<SysAuthoritiesCreate> && !HasSetCreatedAt<SysAuthoritiesUpdate>);
static_assert(!HasClearCreatedAt<SysAuthoritiesUpdate> && !HasSetNillableUpdatedAt<SysAuthoritiesUpdate>);
static_assert(HasAddAuthorityID<SysUsersUpdate> && HasAddAuthorityID<SysAuthoritiesUpdateOne>);
static_assert(HasAppendUsers<SysAuthoritiesUpdate> && !HasSetNillableUsers<SysAuthoritiesCreate>);
static_assert(HasSetSysUserID<SysUserAuthorityCreate> && !HasSetSysUserID<SysUserAuthorityUpdate>);

class EntitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    path_ = std::filesystem::temp_directory_path() /
            ("ent_all_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
    std::filesystem::remove(path_);
    client_ = *Open("sqlite3", "file:" + path_.string() + "?_fk=1");
    ASSERT_TRUE(client_->Schema.Create({}).ok());
  }
  void TearDown() override {
    (void)client_->Close();
    std::filesystem::remove(path_);
  }
  std::filesystem::path path_;
  std::shared_ptr<Client> client_;
};

TEST(Tables, TwentyTwoInTheFixedOrder) {
  const std::vector<std::string> want = {
      "casbin_rules", "exa_customers", "exa_file_chunks", "exa_file_upload_and_downloads", "exa_files",
      "jwt_blacklists", "sys_apis", "sys_authorities", "sys_authority_btns", "sys_authority_menus",
      "sys_auto_code_histories", "sys_auto_codes", "sys_base_menu_btns", "sys_base_menu_parameters",
      "sys_base_menus", "sys_chat_gpt_options", "sys_data_authority_ids", "sys_dictionaries",
      "sys_dictionary_details", "sys_operation_records", "sys_user_authorities", "sys_users"};
  ASSERT_EQ(migrate::Tables.size(), want.size());
  ASSERT_EQ(kEntityNames.size(), 22u);
  EXPECT_EQ(kEntityNames[5], "JWTBlacklists");
  EXPECT_EQ(kEntityNames[20], "SysUserAuthority");
  for (size_t i = 0; i < want.size(); ++i) {
    const migrate::Table& t = *migrate::Tables[i];
    EXPECT_EQ(t.name, want[i]);
    ASSERT_EQ(t.primary_key.size(), 1u);
    EXPECT_EQ(t.primary_key[0], &(*t.columns)[0]);  // the same description, not a copy
    EXPECT_EQ(t.primary_key[0]->name, "id");
    EXPECT_TRUE(t.foreign_keys.empty());
    for (const auto& idx : t.indexes)
      for (const auto* c : idx.columns) EXPECT_TRUE(c >= &(*t.columns)[0] && c <= &t.columns->back());
  }
  EXPECT_TRUE(migrate::SysApisTable.indexes.empty());
  EXPECT_EQ(std::get<std::string>(*migrate::SysApisColumns[7].default_value), "POST");
  EXPECT_EQ(migrate::SysUsersTable.indexes.size(), 3u);
  ASSERT_EQ(migrate::CasbinRulesTable.indexes.size(), 1u);
  EXPECT_TRUE(migrate::CasbinRulesTable.indexes[0].unique);
  EXPECT_EQ(migrate::CasbinRulesTable.indexes[0].columns.size(), 7u);
  EXPECT_EQ(migrate::SysAuthoritiesColumns[0].type, migrate::ColumnType::Int);
  EXPECT_EQ(migrate::JwtBlacklistsColumns.size(), 5u);
  EXPECT_EQ(migrate::SysDataAuthorityIdsColumns.size(), 3u);
}

TEST_F(EntitiesTest, OtherKindsRoundTrip) {
  // Required fields, unsigned and JSON lists, defaults of another entity.
  auto missing = client_->SysAuthorities.Create().SetAuthorityName("a").Save({});
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().text(), "ent: missing required field \"SysAuthorities.authority_id\"");
  auto role = client_->SysAuthorities.Create()
                  .SetAuthorityID(888)
                  .SetAuthorityName("admin")
                  .SetUsers({"1", "2"})
                  .SaveX({});
  EXPECT_EQ(role->DefaultRouter, "overview");
  auto back = client_->SysAuthorities.GetX({}, role->ID);
  EXPECT_EQ(back->AuthorityID, 888u);
  EXPECT_EQ(back->Users, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(back->DataAuthorityID.empty());
  client_->SysAuthorities.UpdateOneID(role->ID).AppendUsers({"3"}).AddAuthorityID(-1).ExecX({});
  back = client_->SysAuthorities.GetX({}, role->ID);
  EXPECT_EQ(back->Users, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(back->AuthorityID, 887u);
  EXPECT_NE(back->MarshalJSON().find(R"("users":["1","2","3"])"), std::string::npos);

  auto user = client_->SysUsers.Create().SetUsername("u").SetPassword("secret").SaveX({});
  EXPECT_EQ(user->NickName, "系统用户");
  EXPECT_EQ(user->AuthorityID, 888);
  EXPECT_EQ(user->Enable, 1);
  EXPECT_EQ(user->MarshalJSON().find("secret"), std::string::npos);
  client_->SysUsers.UpdateOneID(user->ID).AddAuthorityID(2).AddAuthorityID(3).ExecX({});
  EXPECT_EQ(client_->SysUsers.GetX({}, user->ID)->AuthorityID, 893);

  auto opt = client_->SysChatGptOptions.Create().SetSk("sk-123").SaveX({});
  EXPECT_EQ(opt->String().find("sk-123"), std::string::npos);
  EXPECT_EQ(opt->MarshalJSON(), R"({"id":1})");

  auto file = client_->ExaFiles.Create().SetChunkTotal(int8_t{120}).SetIsFinish(false).SaveX({});
  client_->ExaFiles.UpdateOneID(file->ID).AddChunkTotal(int8_t{10}).ExecX({});
  auto f2 = client_->ExaFiles.GetX({}, file->ID);
  EXPECT_EQ(f2->IsFinish, false);
  // The column holds 130; the 8-bit member wraps it, as a read of any int8 does.
  EXPECT_EQ(f2->MarshalJSON(), R"({"id":1,"chunk_total":-126,"is_finish":false})");

  auto detail = client_->SysDictionaryDetails.Create().SetValue(4).SaveX({});
  EXPECT_EQ(detail->Value, 4);
  auto link = client_->SysUserAuthority.Create().SetSysUserID(1).SetSysAuthorityAuthorityID(888).SaveX({});
  auto dup = client_->SysUserAuthority.Create().SetSysUserID(1).SetSysAuthorityAuthorityID(999).Save({});
  EXPECT_TRUE(IsConstraintError(dup.error()));
  auto btn = client_->SysBaseMenuBtns.Create().SetName("n").Save({});
  EXPECT_EQ(btn.error().text(), "ent: missing required field \"SysBaseMenuBtns.created_at\"");
  EXPECT_EQ(CasbinRule().String(), "CasbinRule(id=0, , , , , , , )");
  (void)link;
}

TEST_F(EntitiesTest, MutateReachesEveryEntity) {
  auto m = std::make_shared<JWTBlacklistsMutation>(client_->config, OpCreate);
  m->SetJwt("t");
  auto r = client_->Mutate({}, m);
  ASSERT_TRUE(r.ok()) << r.error().text();
  EXPECT_EQ(std::any_cast<std::shared_ptr<JWTBlacklists>>(*r)->Jwt, "t");
  auto bad = std::make_shared<SysUsersMutation>(client_->config, Op(32));
  EXPECT_EQ(client_->Mutate({}, bad).error().text(), "ent: unknown SysUsers mutation op: \"Op(32)\"");
}

}  // namespace
}  // namespace kvz::ent
