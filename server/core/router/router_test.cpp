/*
 * Checks the router core: group keys from sorted middleware sets, the group cache, the refusal
 * rules for mounting the uploaded-files tree, and the generated OpenAPI description and its HTTP
 * route. The middleware table is process-wide, so tests that register factories reset them
 * afterwards. Typed-route tests declare small records through KVZ_RECORD and inspect the parsed
 * JSON description.
 */
#include <gtest/gtest.h>

#include "core/router/router.h"
#include "core/router/swagger.h"
#include "core/typed/route.h"
#include "utils/record/json.h"
#include "global/log.h"

namespace kvz::router {
namespace {

// Appends only unsigned 64-bit fields, which is how the "type" field of "Not supported Middleware"
// reaches the line.
class Lines : public global::Core {
 public:
  bool Enabled(global::Level) const override { return true; }
  void Write(const global::Entry& e) override {
    std::string line(e.message);
    for (const auto& f : e.fields)
      if (auto* u = std::get_if<uint64_t>(&f.value)) line += " " + f.key + "=" + std::to_string(*u);
    lines.push_back(line);
  }
  std::vector<std::string> lines;
};

TEST(GroupKeys, SortedSetsGiveTheKeyForms) {
  struct Case { MiddlewareSet set; std::string key; };
  // Duplicates are kept ({1, 1} gives "2_1_1"), and 10 is keyed even though MakeMiddleware rejects
  // it.
  Case cases[] = {{{}, "Public"}, {{2, 1}, "2_1_2"}, {{1}, "1_1"}, {{9, 1, 2}, "3_1_2_9"}, {{1, 1}, "2_1_1"},
                  {{1, 10}, "2_1_10"}};
  for (auto& k : cases) EXPECT_EQ(SetAsKey(SortedSet(k.set)), k.key);
  MiddlewareSet s{2, 1};
  SortedSet(s);
  EXPECT_EQ(s, (MiddlewareSet{1, 2}));
}

TEST(GroupCache, SharesGroupsRunsMiddlewaresInOrderAndRefusesUnknownNumbers) {
  auto lines = std::make_shared<Lines>();
  global::SetLogger(std::make_shared<global::Logger>(std::vector<std::shared_ptr<global::Core>>{lines}));
  std::string trace;
  for (uint16_t n : {1, 2, 9})
    RegisterMiddleware(n, [n, &trace] { return [n, &trace](http::Context&) { trace += std::to_string(n); }; });

  http::Engine engine;
  GroupCache cache(&engine, [] { return std::string("/api"); });
  MiddlewareSet a{2, 1}, b{1, 2};
  // Match sorts a in place, so {2, 1} and {1, 2} share the key "2_1_2" and return the same group
  // pointer.
  EXPECT_EQ(cache.Match(a), cache.Match(b));
  EXPECT_EQ(a, (MiddlewareSet{1, 2}));

  MiddlewareSet all{9, 2, 1};
  // The set is given as {9, 2, 1}, yet its middlewares run sorted and before the handler, which
  // produces the trace "129h".
  cache.Match(all)->Group("services")->POST("list", [&](http::Context& c) { trace += "h"; c.String(200, "x"); });
  http::Context c;
  c.Req().method = "POST";
  c.Req().path = "/api/services/list";
  engine.ServeHTTP(c);
  EXPECT_EQ(trace, "129h");

  // 10 is refused, so the group holds only middleware 1's handler. The second Match hits the
  // cache, so the refusal is logged exactly once.
  MiddlewareSet odd{10, 1};
  http::RouterGroup* g1 = cache.Match(odd);
  MiddlewareSet odd2{1, 10};
  EXPECT_EQ(cache.Match(odd2), g1);
  EXPECT_EQ(g1->Handlers().size(), 1u);
  EXPECT_EQ(std::count(lines->lines.begin(), lines->lines.end(), "Not supported Middleware type=10"), 1);

  MiddlewareSet none;
  // The empty set maps to the "Public" group, built at the prefix with no handlers of its own.
  EXPECT_EQ(cache.Match(none)->BasePath(), "/api");
  // nullptr empties the factories, so later tests get pass-throughs for 1, 2 and 9.
  for (uint16_t n : {1, 2, 9}) RegisterMiddleware(n, nullptr);
  global::SetLogger(std::make_shared<global::Logger>());
}

TEST(StoreMount, RefusesEmptyAndWorkspaceOrAbove) {
  struct Case { std::string store; bool mounted; std::string url; };
  // With workspace "/srv/ws": ".", "./" and "uploads/../" name the workspace itself; "..", "/srv"
  // and "/" lie above it. "/tmp/kvz-store" lies outside it and mounts.
  Case cases[] = {
      {"", false, ""},
      {".", false, ""},
      {"./", false, ""},
      {"..", false, ""},
      {"/", false, ""},
      {"uploads/../", false, ""},
      {"/srv", false, ""},
      {"uploads/file", true, "/uploads/file"},
      {"./uploads//file/", true, "/uploads/file"},
      {"/tmp/kvz-store", true, "/tmp/kvz-store"},
  };
  for (const auto& k : cases) {
    auto m = PlanStoreMount(k.store, "/srv/ws");
    EXPECT_EQ(m.mounted, k.mounted) << k.store << " " << m.reason;
    if (k.mounted) EXPECT_EQ(m.url_path, k.url) << k.store;
    else EXPECT_FALSE(m.reason.empty());
  }
}

TEST(Swagger, DescribesRegisteredRoutes) {
  http::Engine engine;
  engine.Group("/api")->Group("user")->POST("getUserList", [](http::Context&) {});
  engine.Group("/api")->GET("/user/:id", [](http::Context&) {});
  // Document supplies the tag and the summary that the description is expected to show for that
  // route.
  engine.Document("POST", "/api/user/getUserList", "user", "list the users");
  RegisterSwagger(engine, "/api");
  std::string doc = OpenAPIDocument(engine, "/api");
  EXPECT_NE(doc.find(R"("/api/user/getUserList":{"post":{"tags":["user"],"summary":"list the users")"),
            std::string::npos) << doc;
  // The ":id" segment appears as "{id}".
  EXPECT_NE(doc.find(R"("/api/user/{id}":{"get")"), std::string::npos) << doc;

  http::Context c;
  c.Req().method = "GET";
  // Served by the catch-all route that RegisterSwagger adds. index.html answers 200 whether or not
  // the UI directory exists.
  c.Req().path = "/api/swagger/doc.json";
  engine.ServeHTTP(c);
  EXPECT_EQ(c.StatusCode(), 200);
  EXPECT_NE(c.ResponseBody().find("\"openapi\":\"3.0.3\""), std::string::npos);
  http::Context page;
  page.Req().method = "GET";
  page.Req().path = "/api/swagger/index.html";
  engine.ServeHTTP(page);
  EXPECT_EQ(page.StatusCode(), 200);
}

struct UploadParts {
  typed::FilePart File;
  std::string Note;
};
struct Filter {
  int Page = 0;
  std::string Name;
};

}  // namespace
}  // namespace kvz::router

// File is required under the key "file". Filter's Name uses "name" in JSON and "q" in forms; the
// query parameters below show "q".
KVZ_RECORD(kvz::router::UploadParts, KVZ_FIELD(kvz::router::UploadParts, File).key("file").required(),
           KVZ_FIELD(kvz::router::UploadParts, Note).key("note"));
KVZ_RECORD(kvz::router::Filter, KVZ_FIELD(kvz::router::Filter, Page).key("page"),
           KVZ_FIELD(kvz::router::Filter, Name).json("name").form("q"));

namespace kvz::router {
namespace {

// The notEmpty check on Page makes "page" a required query parameter with minimum 1 in the
// expected description.
const utils::Rules kPageRule = {{"Page", {"notEmpty"}}};

// The token check is marked for the description without hiding from the
// engine that it never waits.
TEST(TokenMark, KeepsTheNonBlockingMarkOfTheCheck) {
  // A factory returning a NonBlocking handler keeps the NonBlockingHandler target after
  // MakeMiddleware, and it is still marked as the token check. A plain handler for 1 is also
  // marked. Number 2 is not.
  RegisterMiddleware(1, [] { return http::NonBlocking([](http::Context&) {}); });
  http::HandlerFunc h;
  ASSERT_TRUE(MakeMiddleware(1, h));
  EXPECT_NE(h.target<http::NonBlockingHandler>(), nullptr);
  EXPECT_TRUE(typed::ChecksToken({h}));
  RegisterMiddleware(1, [] { return [](http::Context&) {}; });
  ASSERT_TRUE(MakeMiddleware(1, h));
  EXPECT_TRUE(typed::ChecksToken({h}));
  http::HandlerFunc other;
  ASSERT_TRUE(MakeMiddleware(2, other));
  EXPECT_FALSE(typed::ChecksToken({other}));
}

// Typed routes carry their request and reply in the description: a query
// by its query keys with the checked fields required, a multipart form, and
// the token scheme on the routes of a group that checks the token.
TEST(Swagger, TypedRoutesCarryTheirSchemasAndTheTokenScheme) {
  http::Engine engine;
  auto* pub = engine.Group("/api");
  // Both groups sit at "/api", but only priv uses the token check. So only "list" is expected to
  // carry the security entry.
  auto* priv = engine.Group("/api");
  http::HandlerFunc token;
  ASSERT_TRUE(MakeMiddleware(1, token));
  priv->Use(std::move(token));
  typed::GET<typed::Query<Filter, typed::Verify<&kPageRule>>>(
      priv->Group("item"), "list", [](const Filter&) { return typed::Ok(Filter{}, "ok"); });
  typed::POST<typed::Form<UploadParts>>(pub->Group("item"), "upload", [](const UploadParts&) { return typed::Done(); });
  auto doc = record::ojson::parse(OpenAPIDocument(engine, "/api"));

  const auto& list = doc["paths"]["/api/item/list"]["get"];
  EXPECT_EQ(list["security"], record::ojson::parse(R"([{"x-token":[]}])"));
  EXPECT_EQ(list["parameters"], record::ojson::parse(
      R"([{"name":"page","in":"query","required":true,"schema":{"type":"integer","format":"int32","minimum":1}},
          {"name":"q","in":"query","required":false,"schema":{"type":"string"}}])"));
  const auto& reply = list["responses"]["200"]["content"]["application/json"]["schema"];
  EXPECT_EQ(reply["properties"]["data"]["$ref"], "#/components/schemas/Filter");
  EXPECT_TRUE(doc["components"]["schemas"].contains("Filter"));
  EXPECT_EQ(doc["components"]["securitySchemes"]["x-token"]["name"], "x-token");

  const auto& upload = doc["paths"]["/api/item/upload"]["post"];
  EXPECT_FALSE(upload.contains("security"));
  const auto& form = upload["requestBody"]["content"]["multipart/form-data"]["schema"];
  EXPECT_EQ(form["properties"]["file"], record::ojson::parse(R"({"type":"string","format":"binary"})"));
  EXPECT_EQ(form["required"], record::ojson::array({"file"}));
  // Both typed routes lie under "item", and no documentation route is registered on this engine,
  // so "item" is the only tag.
  EXPECT_EQ(doc["tags"], record::ojson::parse(R"([{"name":"item"}])"));
}

}  // namespace
}  // namespace kvz::router
