/*
 * Tests the reply helpers, the shared request records and the rewrite of missing-program errors.
 * Each reply case runs one helper on a fresh context through Reply, which checks the JSON content
 * type and returns the body. The case then compares the exact envelope text and checks that the
 * status is 200.
 */
#include <gtest/gtest.h>

#include "model/common/request.h"
#include "model/common/response.h"
#include "utils/process.h"
#include "utils/record/form.h"

namespace kvz {
namespace {

// The status pointer is optional. The content-type check runs on every call, so each helper under
// test must write JSON.
std::string Reply(const std::function<void(http::Context&)>& f, int* status = nullptr) {
  http::Context c;
  f(c);
  if (status) *status = c.StatusCode();
  EXPECT_EQ(c.Resp().Header("Content-Type"), "application/json; charset=utf-8");
  return c.ResponseBody();
}

TEST(Response, HelpersWriteTheEnvelopeWithTheirTexts) {
  struct Case { std::function<void(http::Context&)> f; std::string body; };
  Case cases[] = {
      {[](http::Context& c) { response::Ok(c); }, R"({"code":0,"data":{},"msg":"操作成功"})"},
      {[](http::Context& c) { response::OkWithMessage("done", c); }, R"({"code":0,"data":{},"msg":"done"})"},
      {[](http::Context& c) { response::OkWithData(record::ojson(nullptr), c); },
       R"({"code":0,"data":null,"msg":"查询成功"})"},
      {[](http::Context& c) { response::OkWithDetailed(std::vector<int>{1, 2}, "success", c); },
       R"({"code":0,"data":[1,2],"msg":"success"})"},
      {[](http::Context& c) { response::FailWithMessage("", c); }, R"({"code":7,"data":{},"msg":""})"},
      {[](http::Context& c) { response::FailWithDetailed(record::ojson{{"reload", true}}, "x<y", c); },
       R"({"code":7,"data":{"reload":true},"msg":"x\u003cy"})"},
  };
  for (const auto& k : cases) {
    int status = 0;
    EXPECT_EQ(Reply(k.f, &status), k.body);
    EXPECT_EQ(status, 200);
  }
}

TEST(Response, PageResultKeys) {
  response::PageResult p;
  p.List = record::ojson::array();
  p.Total = 3;
  p.Page = 1;
  p.PageSize = 10;
  // PageResult writes its keys in the order they are registered: list, total, page, pageSize.
  EXPECT_EQ(Reply([&](http::Context& c) { response::OkWithDetailed(p, "获取成功", c); }),
            R"({"code":0,"data":{"list":[],"total":3,"page":1,"pageSize":10},"msg":"获取成功"})");
}

TEST(Request, CommonRecordsReadJsonAndQueryKeys) {
  request::PageInfo p;
  ASSERT_TRUE(record::Unmarshal(R"({"page":2,"pageSize":20,"keyword":"k"})", p).ok());
  EXPECT_EQ(p.Page, 2);
  EXPECT_EQ(p.PageSize, 20);
  EXPECT_EQ(p.Keyword, "k");
  request::PageInfo q;
  // The query form decodes + as a space, so keyword=a+b becomes "a b".
  ASSERT_TRUE(record::FromForm(record::ParseQuery("page=3&pageSize=5&keyword=a+b"), q).ok());
  EXPECT_EQ(q.Page, 3);
  EXPECT_EQ(q.Keyword, "a b");
  request::GetById id;
  ASSERT_TRUE(record::Unmarshal(R"({"id":-1})", id).ok());
  // An id of -1 read back through Uint gives 2^64-1, because it keeps the same bits as an unsigned
  // number.
  EXPECT_EQ(id.Uint(), 18446744073709551615ull);
  request::IdsReq ids;
  ASSERT_TRUE(record::Unmarshal(R"({"ids":[1,2,3]})", ids).ok());
  EXPECT_EQ(ids.Ids.size(), 3u);
  request::GetAuthorityId a;
  ASSERT_TRUE(record::Unmarshal(R"({"authorityId":888})", a).ok());
  EXPECT_EQ(a.AuthorityId, 888u);
}

TEST(Response, TransExecErrNamesAMissingProgramTwice) {
  // A program name that cannot exist makes Output fail, and the rewrite names the program twice.
  // An error built with the kExecExit tag keeps its text unchanged.
  auto r = utils::Output("kvz-no-such-program-mpstat", {});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(response::TransExecErr(r.error()).text(),
            "error: kvz-no-such-program-mpstat not found. Please install kvz-no-such-program-mpstat");
  Error exited("exit status 1", std::string(utils::kExecExit));
  EXPECT_EQ(response::TransExecErr(exited).text(), "exit status 1");
}

}  // namespace
}  // namespace kvz
