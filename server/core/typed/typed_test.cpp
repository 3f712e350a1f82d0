/*
 * Tests the typed route adapter end to end. Requests are served through an http::Engine and their
 * bodies compared with what the hand-written handlers produced. Each route's filed description is
 * turned into JSON Schema against the record descriptions declared here. The records cover a
 * self-nesting list, an association list, embedded records, a key that differs between JSON and
 * query, and two records sharing a C++ name. The last tests check that failure logs carry the
 * handler's own line, and that a reply written directly matches one built first as a JSON tree.
 */
#include <gtest/gtest.h>

#include "core/http/engine.h"
#include "core/typed/route.h"
#include "global/log.h"
#include "model/common/response.h"

namespace kvz::typed_test {

// Nests itself through Children, so its schema has to end in a "$ref" instead of recursing.
struct Item {
  int64_t ID = 0;
  std::string Name;
  std::vector<Item> Children;
};
// In the description below, Keyword is read as "kw" from a query string and as "keyword" from
// JSON.
struct Search {
  int Page = 0;
  int PageSize = 0;
  std::string Keyword;
};

// Children is marked nocolumn below, so its schema is nullable, while Tags stays a plain list.
struct Role {
  uint64_t ID = 0;
  std::vector<Role> Children;  // an association: not a column
  std::vector<std::string> Tags;
};
// Of and Paging are embedded, so their fields sit at Filter's top level next to "sort".
struct Filter {
  typed_test::Role Of;
  typed_test::Search Paging;
  int Sort = 0;
};
namespace other {
struct Item {
  std::string Text;
};
// Holds two records that are both named Item; the order of the fields decides which one keeps the
// plain name.
struct Holder {
  typed_test::Item Mine;
  other::Item Theirs;
};
}  // namespace other

}  // namespace kvz::typed_test

KVZ_RECORD(kvz::typed_test::Role, KVZ_FIELD(kvz::typed_test::Role, ID).key("ID"),
           KVZ_FIELD(kvz::typed_test::Role, Children).key("children").nocolumn(),
           KVZ_FIELD(kvz::typed_test::Role, Tags).key("tags"));
KVZ_RECORD(kvz::typed_test::Filter, KVZ_FIELD(kvz::typed_test::Filter, Of).embedded(),
           KVZ_FIELD(kvz::typed_test::Filter, Paging).embedded(), KVZ_FIELD(kvz::typed_test::Filter, Sort).key("sort"));
KVZ_RECORD(kvz::typed_test::other::Item, KVZ_FIELD(kvz::typed_test::other::Item, Text).key("text"));
KVZ_RECORD(kvz::typed_test::other::Holder, KVZ_FIELD(kvz::typed_test::other::Holder, Mine).key("mine"),
           KVZ_FIELD(kvz::typed_test::other::Holder, Theirs).key("theirs"));

KVZ_RECORD(kvz::typed_test::Item, KVZ_FIELD(kvz::typed_test::Item, ID).key("id"),
           KVZ_FIELD(kvz::typed_test::Item, Name).key("name"),
           KVZ_FIELD(kvz::typed_test::Item, Children).key("children"));
KVZ_RECORD(kvz::typed_test::Search, KVZ_FIELD(kvz::typed_test::Search, Page).key("page"),
           KVZ_FIELD(kvz::typed_test::Search, PageSize).key("pageSize"),
           KVZ_FIELD(kvz::typed_test::Search, Keyword).json("keyword").form("kw"));

namespace kvz::typed_test {
namespace {

using namespace typed;  // NOLINT: the adapter's own test

// Rules are keyed by C++ field name (Name), while the schema's required list uses the key the
// binder reads ("name").
const utils::Rules kNameRules = {{"Name", {"notEmpty"}}};
const utils::Rules kPageRules = {{"Page", {"notEmpty"}}, {"PageSize", {"notEmpty"}}};

// Splits the target at the first "?" into path and raw query, then returns only the written body,
// so status codes are not compared.
std::string Serve(http::Engine& e, const std::string& method, const std::string& target, const std::string& body) {
  http::Context c;
  c.Req().method = method;
  auto q = target.find('?');
  c.Req().path = target.substr(0, q);
  if (q != std::string::npos) c.Req().raw_query = target.substr(q + 1);
  c.Req().body = body;
  e.ServeHTTP(c);
  return c.ResponseBody();
}

// What the hand-written handlers answered on a bind or check failure.
std::string HandWritten(const Status& st) {
  // Refusal bodies are produced by the same failure envelope from the same error, so no message
  // text is hard-coded.
  http::Context c;
  response::FailWithMessage(st.error().text(), c);
  return c.ResponseBody();
}

struct Api {
  int calls = 0;
  Message Create(const Item& it) {
    ++calls;
    return it.Name == "taken" ? Fail("创建失败") : Done("创建成功");
  }
  Reply<Page<Item>> List(const Search& s, http::Context& c) {
    ++calls;
    Item it;
    // Appending the method shows that the handler also got the request context: "a" under GET
    // gives "aGET".
    it.Name = s.Keyword + c.Req().method;
    return Ok(MakePage(std::vector<Item>{it}, 1, s.Page, s.PageSize), "获取成功");
  }
};

TEST(TypedRoute, BindsChecksAndRepliesAsTheHandWrittenHandlers) {
  http::Engine e;
  Api api;
  auto* g = e.Group("/api")->Group("item");
  POST<Json<Item, Verify<&kNameRules>>>(g, "create", &Api::Create, &api);
  GET<Query<Search, Verify<&kPageRules>>>(g, "list", &Api::List, &api);

  Item probe;
  struct Case {
    std::string method, target, body, want;
  } cases[] = {
      {"POST", "/api/item/create", "", HandWritten(record::Unmarshal("", probe))},
      {"POST", "/api/item/create", "{\"name\":1}", HandWritten(record::Unmarshal("{\"name\":1}", probe))},
      {"POST", "/api/item/create", "{\"id\":3}", HandWritten(utils::Verify(Item{}, kNameRules))},
      {"POST", "/api/item/create", "{\"name\":\"taken\"}", R"({"code":7,"data":{},"msg":"创建失败"})"},
      {"POST", "/api/item/create", "{\"name\":\"x\"}", R"({"code":0,"data":{},"msg":"创建成功"})"},
      {"GET", "/api/item/list?page=1", "", HandWritten(utils::Verify(Search{1, 0, ""}, kPageRules))},
      {"GET", "/api/item/list?page=2&pageSize=5&kw=a",
       "", R"({"code":0,"data":{"list":[{"id":0,"name":"aGET","children":[]}],"total":1,"page":2,"pageSize":5},"msg":"获取成功"})"},
  };
  for (const auto& k : cases) EXPECT_EQ(Serve(e, k.method, k.target, k.body), k.want) << k.target << " " << k.body;
  // Only the two well-formed creates and the one complete list reach the handler.
  EXPECT_EQ(api.calls, 3);  // the handler never runs on a refused request
}

TEST(TypedRoute, FilesItsDescriptionUnderTheFullPath) {
  http::Engine e;
  Api api;
  // Both groups share the prefix "/api"; only the second uses TokenGuard, and that is what marks
  // its route secured.
  auto* pub = e.Group("/api");
  auto* priv = e.Group("/api");
  priv->Use(TokenGuard{[](http::Context&) {}});
  POST<Json<Item, Verify<&kNameRules>>>(pub->Group("item"), "create", &Api::Create, &api);
  GET<Query<Search, Verify<&kPageRules>>>(priv->Group("item"), "list", &Api::List, &api);

  auto create = FindDoc(e, "POST", "/api/item/create");
  auto list = FindDoc(e, "GET", "/api/item/list");
  ASSERT_TRUE(create && list);
  EXPECT_FALSE(create->secured);
  EXPECT_TRUE(list->secured);
  // Descriptions are filed by method as well as by path.
  EXPECT_FALSE(FindDoc(e, "GET", "/api/item/create"));

  Components comps;
  record::ojson body = create->request(comps);
  // Required follows the rule table, so id, which has no rule, stays optional.
  EXPECT_EQ(body["required"], record::ojson::array({"name"}));
  // A record inside itself is referred to, not written out again.
  EXPECT_EQ(body["properties"]["children"]["items"]["$ref"], "#/components/schemas/Item");
  EXPECT_TRUE(comps.schemas.contains("Item"));
  record::ojson query = list->request(comps);
  EXPECT_TRUE(query["properties"].contains("kw")) << query.dump();  // the query key, not the JSON key
  EXPECT_EQ(query["required"], record::ojson::array({"page", "pageSize"}));
  record::ojson reply = list->reply(comps);
  EXPECT_EQ(reply["properties"]["list"]["items"]["$ref"], "#/components/schemas/Item");
  // A Message reply has no data record, so its schema is a bare object.
  EXPECT_EQ(create->reply(comps), (record::ojson{{"type", "object"}}));
}

// Sort's "gt=-1" stays exclusive because Sort is a number; Keyword's "lt=9" bounds a length.
const utils::Rules kFilterRules = {{"Page", {"notEmpty"}}, {"PageSize", {"notEmpty", "le=100"}}, {"Sort", {"gt=-1"}},
                                    {"Keyword", {"ge=2", "lt=9"}}};
// These are JSON keys; Role's children and tags are missing from the list, so the request schema
// leaves them out.
const Keys kFilterKeys = {"ID", "page", "pageSize", "keyword", "sort"};

struct Lists {
  Reply<Page<Role>> Find(const Filter&) { return Ok(MakePage(std::vector<Role>{}, 0, 1, 1), "获取成功"); }
  Reply<other::Holder> Hold() { return Ok(other::Holder{}, "获取成功"); }
};

TEST(TypedRoute, DescribesBoundsSearchKeysNullListsAndNamesRecordsByTheirOwnNames) {
  http::Engine e;
  Lists api;
  POST<Json<Filter, Verify<&kFilterRules>, Filters<&kFilterKeys>>>(e.Group("/api"), "find", &Lists::Find, &api);
  GET<None>(e.Group("/api"), "hold", &Lists::Hold, &api);
  auto find = FindDoc(e, "POST", "/api/find");
  ASSERT_TRUE(find);
  EXPECT_TRUE(find->list);
  EXPECT_TRUE(find->filtered);

  Components comps;
  record::ojson req = find->request(comps);
  // Only the search keys, in the record's order; the rest is not offered.
  std::vector<std::string> keys;
  for (const auto& [k, v] : req["properties"].items()) keys.push_back(k);
  // Embedded fields keep their declaration order: Role's ID, then Search's three fields, then
  // sort.
  EXPECT_EQ(keys, (std::vector<std::string>{"ID", "page", "pageSize", "keyword", "sort"})) << req.dump();
  const auto& p = req["properties"];
  EXPECT_EQ(p["page"]["minimum"], 1);  // notEmpty: not zero
  EXPECT_EQ(p["pageSize"]["minimum"], 1);
  EXPECT_EQ(p["pageSize"]["maximum"], 100);
  EXPECT_EQ(p["sort"]["minimum"], -1);
  EXPECT_EQ(p["sort"]["exclusiveMinimum"], true);
  EXPECT_EQ(p["keyword"]["minLength"], 2);
  // A length cannot be exclusive, so "lt=9" becomes maxLength 8.
  EXPECT_EQ(p["keyword"]["maxLength"], 8);
  // ID has neither a rule nor notEmpty, so no bound is written for it.
  EXPECT_FALSE(p["ID"].contains("minimum"));

  // The reply's records are referred to by their own names; an
  // association list may be null, a plain list not.
  record::ojson reply = find->reply(comps);
  EXPECT_EQ(reply["properties"]["list"]["items"]["$ref"], "#/components/schemas/Role");
  const auto& role = comps.schemas["Role"]["properties"];
  EXPECT_EQ(role["children"]["nullable"], true);
  EXPECT_FALSE(role["tags"].contains("nullable"));

  // Two records of one name: the second takes the namespace that tells
  // them apart.
  FindDoc(e, "GET", "/api/hold")->reply(comps);
  EXPECT_TRUE(comps.schemas.contains("Holder"));
  const auto& holder = comps.schemas["Holder"]["properties"];
  // Mine is named first and takes "Item", so other::Item clashes and prefixes its namespace.
  EXPECT_EQ(holder["mine"]["$ref"], "#/components/schemas/Item");
  EXPECT_EQ(holder["theirs"]["$ref"], "#/components/schemas/OtherItem");
}

// The entries a logger with callers writes, with where each was made.
class Callers : public global::Core {
 public:
  bool Enabled(global::Level) const override { return true; }
  void Write(const global::Entry& e) override {
    // Each entry is stored as its message plus the caller's file and line, which are compared with
    // the handler's source position.
    lines.push_back(std::string(e.message) + " @" + e.caller.file_name() + ":" + std::to_string(e.caller.line()));
  }
  std::vector<std::string> lines;
};

// The handlers fill these in when they run, so the expected lines follow the code without
// literals.
int failure_line = 0;
int refusal_line = 0;

struct FailingApi {
  Message Broken(const Item&) {
    failure_line = __LINE__ + 1;
    // With no log text given, the entry is the reply message followed by "!".
    return FailLogged("创建失败", Error("disk full"));
  }
  Message Refused(const Item&) {
    refusal_line = __LINE__ + 1;
    // The third argument becomes the log entry, while the reply still shows only the short
    // message.
    return FailLogged("删除失败", Error("in use"), "删除失败: in use");
  }
};

TEST(TypedRoute, AFailureLogNamesTheHandlersOwnLine) {
  auto core = std::make_shared<Callers>();
  // The logger is global, so the end of this test installs a fresh default one before other tests
  // log.
  global::SetLogger(std::make_shared<global::Logger>(std::vector<std::shared_ptr<global::Core>>{core}, true));
  http::Engine e;
  FailingApi api;
  POST<Json<Item>>(e.Group("/api"), "broken", &FailingApi::Broken, &api);
  POST<Json<Item>>(e.Group("/api"), "refused", &FailingApi::Refused, &api);
  EXPECT_EQ(Serve(e, "POST", "/api/broken", "{}"), R"({"code":7,"data":{},"msg":"创建失败"})");
  EXPECT_EQ(Serve(e, "POST", "/api/refused", "{}"), R"({"code":7,"data":{},"msg":"删除失败"})");
  const std::string here = __FILE__;
  ASSERT_EQ(core->lines.size(), 2u);
  EXPECT_EQ(core->lines[0], "创建失败! @" + here + ":" + std::to_string(failure_line));
  EXPECT_EQ(core->lines[1], "删除失败: in use @" + here + ":" + std::to_string(refusal_line));
  global::SetLogger(std::make_shared<global::Logger>());
}

// Replies are written straight into their text; the bytes are those of the
// tree they were built from before.
TEST(TypedReply, WritesTheBytesOfTheTree) {
  auto direct = [](const auto& reply) {
    http::Context c;
    Write(c, reply);
    return c.ResponseBody();
  };
  // Builds the same reply as a JSON tree first; a missing data member becomes the empty data
  // object.
  auto tree = [](const auto& reply) {
    http::Context c;
    response::Result(reply.code, reply.data ? DataJson(*reply.data) : response::EmptyData(), reply.msg, c);
    return c.ResponseBody();
  };
  // The name mixes characters that a JSON writer escapes with raw high bytes, so both paths must
  // produce them identically.
  Item leaf{2, "<leaf> & \"quoted\"\n\xe2\x80\xa8\xff", {}};
  Item root{1, "根", {leaf, leaf}};
  auto page = MakePage(std::vector<Item>{root, leaf}, 99, 2, 10);
  Page<Item> null_page;
  null_page.NullList = true;
  // A hand-built tree with a fractional id and a member that Item lacks; both paths must write it
  // the same way.
  JsonAs<Item> hand{record::ojson::parse(R"({"id":1.0,"name":"x","extra":[0.5,"<"]})")};
  EXPECT_EQ(direct(Ok(root, "查询成功")), tree(Ok(root, "查询成功")));
  EXPECT_EQ(direct(Ok(page, "获取成功")), tree(Ok(page, "获取成功")));
  EXPECT_EQ(direct(FailWith(null_page, "失败 <msg>")), tree(FailWith(null_page, "失败 <msg>")));
  EXPECT_EQ(direct(Ok(hand, "ok")), tree(Ok(hand, "ok")));
  EXPECT_EQ(direct(Ok(Empty{}, "ok")), tree(Ok(Empty{}, "ok")));
  // This reply holds only a message and no data.
  EXPECT_EQ(direct(Reply<Item>(Done("操作成功"))), tree(Reply<Item>(Done("操作成功"))));
  EXPECT_EQ(direct(Ok(std::vector<Item>{root}, "ok")), tree(Ok(std::vector<Item>{root}, "ok")));
  // The envelope helpers for plain values write the same bytes too.
  http::Context c;
  // OkWithData on a plain list must match Result given the list's tree and that same message.
  response::OkWithData(page.List, c);
  http::Context d;
  response::Result(response::SUCCESS, record::ToJson(page.List), "查询成功", d);
  EXPECT_EQ(c.ResponseBody(), d.ResponseBody());
}

}  // namespace
}  // namespace kvz::typed_test
