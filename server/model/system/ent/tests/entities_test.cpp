// All 22 entities: the client's members, the table descriptions, the shape
// of the generated builders and the kinds the other entities bring.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <unistd.h>

#include "model/system/ent/client.h"

namespace kvz::ent {
namespace {

// Which operations a builder has, checked at compile time.
template <class B> concept HasSetNillableUpdatedAt = requires(B b) { b.SetNillableUpdatedAt(std::optional<kvz::Time>()); };
// Each concept is true when the builder type has a method of that name accepting the given
// argument; the static_asserts below use them to pin down which builders have which methods.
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

// These fix the generated API: SysApis creates have SetNillableUpdatedAt but updates lack it,
// SetID exists only on some creates, and Select exists only on the single-row update builder.
static_assert(HasSetNillableUpdatedAt<SysApisCreate>);
static_assert(!HasSetNillableUpdatedAt<SysApisUpdate> && !HasSetNillableUpdatedAt<SysApisUpdateOne>);
static_assert(HasSetNillableCreatedAt<SysApisUpdate> && HasClearPath<SysApisUpdateOne>);
static_assert(HasSetID<SysApisCreate> && !HasSetID<SysApisUpdate> && !HasSetID<SysAuthoritiesCreate>);
static_assert(HasSelect<SysApisUpdateOne> && !HasSelect<SysApisUpdate>);
static_assert(HasSetCreatedAt<SysAuthoritiesCreate> && !HasSetCreatedAt<SysAuthoritiesUpdate>);
static_assert(!HasClearCreatedAt<SysAuthoritiesUpdate> && !HasSetNillableUpdatedAt<SysAuthoritiesUpdate>);
// AddAuthorityID is present on update builders of two different entities, and list columns offer
// AppendUsers on updates but no SetNillableUsers on creates.
static_assert(HasAddAuthorityID<SysUsersUpdate> && HasAddAuthorityID<SysAuthoritiesUpdateOne>);
static_assert(HasAppendUsers<SysAuthoritiesUpdate> && !HasSetNillableUsers<SysAuthoritiesCreate>);
static_assert(HasSetSysUserID<SysUserAuthorityCreate> && !HasSetSysUserID<SysUserAuthorityUpdate>);

// Gives each test its own fresh SQLite file with the full schema, so ids start at 1 in every test.
class EntitiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests from sharing one file.
    path_ = std::filesystem::temp_directory_path() /
            ("ent_all_" + std::to_string(getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name() + ".db");
    // Removes a file left by an earlier crashed run, so the schema is created on an empty
    // database.
    std::filesystem::remove(path_);
    // "_fk=1" turns foreign-key enforcement on for every pooled connection; the dereference
    // assumes Open succeeded.
    client_ = *Open("sqlite3", "file:" + path_.string() + "?_fk=1");
    ASSERT_TRUE(client_->Schema.Create({}).ok());
  }
  // Closes the client first, so no pooled connection still has the file open when it is removed.
  void TearDown() override {
    (void)client_->Close();
    std::filesystem::remove(path_);
  }
  std::filesystem::path path_;
  std::shared_ptr<Client> client_;
};

// The migration tables are listed in name order and line up with the 22 entity names.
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
    // Compares addresses: the primary key must point at the table's first column description
    // itself.
    EXPECT_EQ(t.primary_key[0], &(*t.columns)[0]);  // the same description, not a copy
    EXPECT_EQ(t.primary_key[0]->name, "id");
    EXPECT_TRUE(t.foreign_keys.empty());
    // Every index column pointer must fall inside this table's own column array, not another
    // table's.
    for (const auto& idx : t.indexes)
      for (const auto* c : idx.columns) EXPECT_TRUE(c >= &(*t.columns)[0] && c <= &t.columns->back());
  }
  EXPECT_TRUE(migrate::SysApisTable.indexes.empty());
  // Column 7 of sys_apis has the text default "POST".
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
  // DefaultRouter was never set, so "overview" comes from the column default.
  EXPECT_EQ(role->DefaultRouter, "overview");
  auto back = client_->SysAuthorities.GetX({}, role->ID);
  // The value 888 comes back through an unsigned member, hence 888u.
  EXPECT_EQ(back->AuthorityID, 888u);
  EXPECT_EQ(back->Users, (std::vector<std::string>{"1", "2"}));
  EXPECT_TRUE(back->DataAuthorityID.empty());
  // AppendUsers adds to the stored JSON list and AddAuthorityID(-1) adds in SQL: 888 + (−1) = 887.
  client_->SysAuthorities.UpdateOneID(role->ID).AppendUsers({"3"}).AddAuthorityID(-1).ExecX({});
  back = client_->SysAuthorities.GetX({}, role->ID);
  EXPECT_EQ(back->Users, (std::vector<std::string>{"1", "2", "3"}));
  EXPECT_EQ(back->AuthorityID, 887u);
  // The list is marshalled as a JSON array, not as its stored text.
  EXPECT_NE(back->MarshalJSON().find(R"("users":["1","2","3"])"), std::string::npos);

  auto user = client_->SysUsers.Create().SetUsername("u").SetPassword("secret").SaveX({});
  // Both values come from defaults; AuthorityID's default is 888 and Enable's is 1.
  EXPECT_EQ(user->NickName, "系统用户");
  EXPECT_EQ(user->AuthorityID, 888);
  EXPECT_EQ(user->Enable, 1);
  // The password value never appears in the JSON form.
  EXPECT_EQ(user->MarshalJSON().find("secret"), std::string::npos);
  // Two adds on one builder accumulate: 888 + 2 + 3 = 893.
  client_->SysUsers.UpdateOneID(user->ID).AddAuthorityID(2).AddAuthorityID(3).ExecX({});
  EXPECT_EQ(client_->SysUsers.GetX({}, user->ID)->AuthorityID, 893);

  // The Sk value appears in neither String nor MarshalJSON, which shows only the id.
  auto opt = client_->SysChatGptOptions.Create().SetSk("sk-123").SaveX({});
  EXPECT_EQ(opt->String().find("sk-123"), std::string::npos);
  EXPECT_EQ(opt->MarshalJSON(), R"({"id":1})");

  // 120 fits in int8; the add of 10 is done by the database, which stores 130 = 120 + 10 without
  // wrapping.
  auto file = client_->ExaFiles.Create().SetChunkTotal(int8_t{120}).SetIsFinish(false).SaveX({});
  client_->ExaFiles.UpdateOneID(file->ID).AddChunkTotal(int8_t{10}).ExecX({});
  auto f2 = client_->ExaFiles.GetX({}, file->ID);
  EXPECT_EQ(f2->IsFinish, false);
  // The column holds 130; the 8-bit member wraps it, as a read of any int8 does.
  EXPECT_EQ(f2->MarshalJSON(), R"({"id":1,"chunk_total":-126,"is_finish":false})");

  auto detail = client_->SysDictionaryDetails.Create().SetValue(4).SaveX({});
  EXPECT_EQ(detail->Value, 4);
  auto link = client_->SysUserAuthority.Create().SetSysUserID(1).SetSysAuthorityAuthorityID(888).SaveX({});
  // A second link with the same sys_user_id is refused by a constraint, whatever the authority id.
  auto dup = client_->SysUserAuthority.Create().SetSysUserID(1).SetSysAuthorityAuthorityID(999).Save({});
  EXPECT_TRUE(IsConstraintError(dup.error()));
  // created_at has no default on this entity, so a create without it is refused.
  auto btn = client_->SysBaseMenuBtns.Create().SetName("n").Save({});
  EXPECT_EQ(btn.error().text(), "ent: missing required field \"SysBaseMenuBtns.created_at\"");
  // A default-constructed record prints its zero id and seven empty fields.
  EXPECT_EQ(CasbinRule().String(), "CasbinRule(id=0, , , , , , , )");
  (void)link;
}

// One entity as the generic mutation path sees it: its name, its client's
// hook slot, its mutation and record types, and what a create needs.
struct EntityCase {
  // The entity's name as Mutation::Type and kEntityNames give it.
  std::string name;
  std::function<void(Client&, Hook)> use;  // a hook on this entity's own client
  std::function<MutationPtr(const Config&, Op)> make;
  std::function<int64_t(const std::any&)> id_of;  // the created record's id; throws on another type
  std::vector<std::pair<std::string, Value>> required;
  bool id_settable = false;  // the create builder has SetID
  // One create builder with the required fields (and the id, where given
  // and settable), saved, given the second values (of unique columns), and
  // saved again; the ids saved or the errors.
  std::function<std::pair<Result<int64_t>, Result<int64_t>>(Client&, std::optional<int64_t>,
                                                            const std::vector<std::pair<std::string, Value>>&)>
      save_twice;
};

// Turns a Save result into the saved record's id, passing the error through.
template <class R>
Result<int64_t> IdOf(const R& r) {
  if (!r.ok()) return r.error();
  return (*r)->GetID();
}

// Builds an EntityCase from a client member pointer; M and E must be that entity's mutation and
// record types, and id_of fails at run time if E is wrong.
template <class M, class E, class C>
EntityCase Case(std::string name, C Client::*member, std::vector<std::pair<std::string, Value>> required = {}) {
  using Create = decltype(std::declval<C&>().Create());
  // Saves one builder twice, so the second save shows what the first left in the builder.
  auto save_twice = [member, required](Client& c, std::optional<int64_t> id,
                                       const std::vector<std::pair<std::string, Value>>& second_values) {
    Create b = (c.*member).Create();
    // Fields are set by name through the generic SetField, so one lambda serves every entity.
    for (const auto& [field, value] : required) EXPECT_TRUE(b.Mutation()->SetField(field, value).ok()) << field;
    // The id is set only on builders that have SetID; elsewhere a given id is silently not used.
    if constexpr (HasSetID<Create>) {
      if (id) b.SetID(*id);
    }
    auto first = IdOf(b.Save({}));
    // Only the fields in second_values change before the second save; everything else, including
    // any set id, stays as it was.
    for (const auto& [field, value] : second_values) EXPECT_TRUE(b.Mutation()->SetField(field, value).ok()) << field;
    auto second = IdOf(b.Save({}));
    return std::make_pair(first, second);
  };
  // The hook is added on the entity's own sub-client, and id_of any_casts to the shared_ptr of E,
  // so a result of another type throws std::bad_any_cast.
  return {std::move(name),
          [member](Client& c, Hook h) { (c.*member).Use({std::move(h)}); },
          [](const Config& cfg, Op op) { return std::make_shared<M>(cfg, op); },
          [](const std::any& a) { return std::any_cast<std::shared_ptr<E>>(a)->GetID(); },
          std::move(required),
          HasSetID<Create>,
          std::move(save_twice)};
}

// One case per entity, in the same order as kEntityNames; the required lists hold the fields a
// bare create would lack.
std::vector<EntityCase> AllEntities() {
  // A fixed instant, so the time fields carry the same value on every run.
  const Value now = Value::Time(kvz::Time::FromUnix(1700000000));
  return {
      Case<CasbinRuleMutation, CasbinRule>("CasbinRule", &Client::CasbinRule),
      Case<ExaCustomersMutation, ExaCustomers>("ExaCustomers", &Client::ExaCustomers),
      Case<ExaFileChunksMutation, ExaFileChunks>("ExaFileChunks", &Client::ExaFileChunks),
      Case<ExaFileUploadAndDownloadsMutation, ExaFileUploadAndDownloads>("ExaFileUploadAndDownloads",
                                                                         &Client::ExaFileUploadAndDownloads),
      Case<ExaFilesMutation, ExaFiles>("ExaFiles", &Client::ExaFiles),
      Case<JWTBlacklistsMutation, JWTBlacklists>("JWTBlacklists", &Client::JWTBlacklists),
      Case<SysApisMutation, SysApis>("SysApis", &Client::SysApis),
      Case<SysAuthoritiesMutation, SysAuthorities>(
          "SysAuthorities", &Client::SysAuthorities,
          {{"authority_id", Value::Uint(888)}, {"authority_name", Value::String("admin")}}),
      Case<SysAuthorityBtnsMutation, SysAuthorityBtns>(
          "SysAuthorityBtns", &Client::SysAuthorityBtns,
          {{"authority_id", Value::Uint(888)}, {"sys_menu_name", Value::String("m")},
           {"sys_base_menu_btn_id", Value::Uint(1)}}),
      Case<SysAuthorityMenuMutation, SysAuthorityMenu>(
          "SysAuthorityMenu", &Client::SysAuthorityMenu,
          {{"sys_base_menu_name", Value::String("m")}, {"sys_authority_authority_id", Value::Int64(888)}}),
      Case<SysAutoCodeHistoryMutation, SysAutoCodeHistory>("SysAutoCodeHistory", &Client::SysAutoCodeHistory),
      Case<SysAutoCodesMutation, SysAutoCodes>("SysAutoCodes", &Client::SysAutoCodes),
      Case<SysBaseMenuBtnsMutation, SysBaseMenuBtns>(
          "SysBaseMenuBtns", &Client::SysBaseMenuBtns,
          {{"name", Value::String("n")}, {"created_at", now}, {"updated_at", now},
           {"button_name", Value::String("b")}, {"desc", Value::String("d")},
           {"sys_base_menu_name", Value::String("m")}}),
      Case<SysBaseMenuParametersMutation, SysBaseMenuParameters>("SysBaseMenuParameters",
                                                                 &Client::SysBaseMenuParameters,
                                                                 {{"name", Value::String("p")}}),
      Case<SysBaseMenusMutation, SysBaseMenus>("SysBaseMenus", &Client::SysBaseMenus,
                                               {{"name", Value::String("m")}}),
      Case<SysChatGptOptionsMutation, SysChatGptOptions>("SysChatGptOptions", &Client::SysChatGptOptions),
      Case<SysDataAuthorityIDMutation, SysDataAuthorityID>(
          "SysDataAuthorityID", &Client::SysDataAuthorityID,
          {{"sys_authority_authority_id", Value::Int(888)}, {"data_authority_id_authority_id", Value::Int(9)}}),
      Case<SysDictionariesMutation, SysDictionaries>("SysDictionaries", &Client::SysDictionaries),
      Case<SysDictionaryDetailsMutation, SysDictionaryDetails>("SysDictionaryDetails",
                                                               &Client::SysDictionaryDetails),
      Case<SysOperationRecordsMutation, SysOperationRecords>("SysOperationRecords", &Client::SysOperationRecords),
      Case<SysUserAuthorityMutation, SysUserAuthority>(
          "SysUserAuthority", &Client::SysUserAuthority,
          {{"sys_user_id", Value::Int(1)}, {"sys_authority_authority_id", Value::Int(888)}}),
      Case<SysUsersMutation, SysUsers>("SysUsers", &Client::SysUsers),
  };
}

TEST_F(EntitiesTest, MutateReachesEveryEntity) {
  const std::vector<EntityCase> cases = AllEntities();
  // Every entity must have a case.
  ASSERT_EQ(cases.size(), kEntityCount);

  // Each entity's own hook slot: a hook on one client sees only that
  // entity's mutations.
  std::map<std::string, std::vector<std::string>> seen;
  // Each hook records "<type> <op>" into seen under its own entity's name, then passes the
  // mutation on.
  for (const auto& c : cases)
    c.use(*client_, [&seen, name = c.name](Mutator next) -> Mutator {
      return [&seen, name, next](const Context& ctx, MutationPtr m) {
        seen[name].push_back(m->Type() + " " + m->Op().String());
        return next(ctx, std::move(m));
      };
    });

  for (size_t i = 0; i < cases.size(); ++i) {
    const EntityCase& c = cases[i];
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kEntityNames[i], c.name);
    // The mutation built for the case reports the case's own entity name.
    EXPECT_EQ(c.make(client_->config, OpCreate)->Type(), c.name);

    // A create without its required fields names the entity's first one.
    if (!c.required.empty()) {
      // A bare create goes through Client::Mutate and still reaches the hook before it is refused.
      auto missing = client_->Mutate({}, c.make(client_->config, OpCreate));
      ASSERT_FALSE(missing.ok());
      EXPECT_EQ(missing.error().text(), "ent: missing required field \"" + c.name + "." + c.required[0].first + "\"");
    }
    auto create = c.make(client_->config, OpCreate);
    for (const auto& [field, value] : c.required) ASSERT_TRUE(create->SetField(field, value).ok()) << field;
    // With the required fields set, the generic path returns the created record wrapped in
    // std::any.
    auto made = client_->Mutate({}, create);
    ASSERT_TRUE(made.ok()) << made.error().text();
    int64_t id = 0;
    // AnyTypeName shows what the any held if the cast fails.
    ASSERT_NO_THROW(id = c.id_of(*made)) << AnyTypeName(*made);
    EXPECT_GE(id, 1);

    // The delete reaches this entity's table, which holds the one row.
    auto removed = client_->Mutate({}, c.make(client_->config, OpDelete));
    ASSERT_TRUE(removed.ok()) << removed.error().text();
    // A delete with no predicate removes every row of the table, which holds exactly the one just
    // created.
    EXPECT_EQ(std::any_cast<int64_t>(*removed), 1);

    // 32 is not a valid op, so the error names the entity and the op's printed form.
    auto bad = client_->Mutate({}, c.make(client_->config, Op(32)));
    ASSERT_FALSE(bad.ok());
    EXPECT_EQ(bad.error().text(), "ent: unknown " + c.name + " mutation op: \"Op(32)\"");

    std::vector<std::string> want;
    if (!c.required.empty()) want.push_back(c.name + " OpCreate");  // the refused create ran the hook too
    want.push_back(c.name + " OpCreate");
    want.push_back(c.name + " OpDelete");
    EXPECT_EQ(seen[c.name], want);
  }
  // Each of the 22 hooks saw its own entity and no other.
  EXPECT_EQ(seen.size(), cases.size());
}

// A create builder saved a second time adds a second row where the
// database assigns the ids: the id the first save got back is not sent
// again. Only an id the caller set is, where the entity lets it be set.
TEST_F(EntitiesTest, CreateBuilderSavedTwice) {
  // Entities whose create builder has no SetID; for them only the database assigns ids.
  const std::set<std::string> assigned_only = {"SysAuthorities", "SysAuthorityBtns", "SysAuthorityMenu",
                                               "SysBaseMenuBtns", "SysBaseMenuParameters", "SysBaseMenus",
                                               "SysChatGptOptions", "SysDataAuthorityID", "SysUserAuthority"};
  // Unique columns take other values for the second row.
  std::map<std::string, std::vector<std::pair<std::string, Value>>> second_values = {
      {"SysAuthorityMenu", {{"sys_base_menu_name", Value::String("m2")}}},
      {"SysBaseMenuParameters", {{"name", Value::String("p2")}}},
      {"SysBaseMenus", {{"name", Value::String("m2")}}},
      {"SysDataAuthorityID", {{"data_authority_id_authority_id", Value::Int(10)}}},
      {"SysUserAuthority", {{"sys_user_id", Value::Int(2)}, {"sys_authority_authority_id", Value::Int(889)}}},
  };
  // All builders start on the same fresh database, and each entity has its own table, so each
  // sequence begins at 1.
  for (const EntityCase& c : AllEntities()) {
    SCOPED_TRACE(c.name);
    // HasSetID must agree with the list above: settable exactly where the entity is not
    // assigned-only.
    EXPECT_EQ(c.id_settable, !assigned_only.count(c.name));
    auto [first, second] = c.save_twice(*client_, std::nullopt, second_values[c.name]);
    ASSERT_TRUE(first.ok()) << first.error().text();
    ASSERT_TRUE(second.ok()) << second.error().text();
    // The second save got a new id (2), so the id written back by the first save was not sent
    // again.
    EXPECT_EQ(*first, 1);
    EXPECT_EQ(*second, 2);
    if (!c.id_settable) continue;
    // The caller's id is the row's, and asking for it twice is refused.
    auto [given, again] = c.save_twice(*client_, 500, {});
    ASSERT_TRUE(given.ok()) << given.error().text();
    // With a caller-set id the first save keeps it (500); the second save sends 500 again and hits
    // the primary key.
    EXPECT_EQ(*given, 500);
    ASSERT_FALSE(again.ok());
    EXPECT_TRUE(IsConstraintError(again.error())) << again.error().text();
  }
}

}  // namespace
}  // namespace kvz::ent
