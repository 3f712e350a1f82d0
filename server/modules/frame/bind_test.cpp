/*
 * Tests BindBody on a small record with three required fields of different kinds (a text, a number
 * and an optional list) and one plain text. The cases check the exact error texts for empty, null
 * and partial bodies, and that decode errors come from the JSON reader rather than the required
 * check. They also check that NUL bytes are refused before required fields are looked at, and that
 * each call starts from a fresh record. Finally, binding while reading must give the same answer
 * as decoding the whole parsed tree first.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "modules/frame/bind.h"

namespace {
struct AccountSetReq {
  std::string Username;
  int64_t MaxDays = 0;
  std::optional<std::vector<std::string>> Groups;
  std::string Comment;
};
}  // namespace

// Username, MaxDays and Groups are required; Comment is not, so it never appears among the
// required lines.
KVZ_RECORD(AccountSetReq,
           KVZ_FIELD(AccountSetReq, Username).key("username").required(),
           KVZ_FIELD(AccountSetReq, MaxDays).key("max_days").required(),
           KVZ_FIELD(AccountSetReq, Groups).key("groups").required(),
           KVZ_FIELD(AccountSetReq, Comment).key("comment"));

namespace {
// Builds the expected required line for one field: the key is the record name, a dot and the field
// name, and the field part is the name alone.
std::string Line(const char* f) {
  return std::string("Key: 'AccountSetReq.") + f + "' Error:Field validation for '" + f + "' failed on the 'required' tag";
}
}  // namespace

TEST(BindBody, Cases) {
  // The required lines follow the field order of the record, not the order of keys in the body.
  const std::string all = Line("Username") + "\n" + Line("MaxDays") + "\n" + Line("Groups");
  struct Case {
    std::string body;
    std::string error;  // empty: success
  } cases[] = {
      {"", "EOF"},
      {"   \n", "EOF"},
      {"null", all},
      {"{}", all},
      {R"({"username":"","max_days":0,"groups":null})", all},
      {R"({"username":"bob","max_days":0,"groups":[]})", Line("MaxDays")},
      {R"({"username":"bob","max_days":5})", Line("Groups")},
      {R"({"username":"bob","max_days":5,"groups":[]})", ""},
      // Keys match ignoring case; only the first value counts.
      {R"({"USERNAME":"bob","Max_Days":5,"groups":["a"]} {"garbage")", ""},
  };
  for (const auto& c : cases) {
    AccountSetReq r;
    auto st = kvz::modules::BindBody(c.body, r);
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << c.body << ": " << st.error().text();
    } else {
      ASSERT_FALSE(st.ok()) << c.body;
      EXPECT_EQ(st.error().text(), c.error) << c.body;
    }
  }
}

TEST(BindBody, DecodeFailuresUseTheReadersText) {
  // Each body fails while decoding, through a wrong value type, a non-object root or truncated
  // JSON. None may reach the required check, so no "Field validation" text appears.
  for (std::string body : {R"({"username":5})", R"({"max_days":"7"})", "[1,2]", "\"text\"", R"({"username":)"}) {
    AccountSetReq r;
    auto st = kvz::modules::BindBody(body, r);
    ASSERT_FALSE(st.ok()) << body;
    EXPECT_FALSE(st.error().text().empty());
    EXPECT_EQ(st.error().text().find("Field validation"), std::string::npos) << body;
  }
  AccountSetReq r;
  auto st = kvz::modules::BindBody(R"({"username":)", r);
  // A body cut off after a key gives the reader's own "unexpected EOF", which differs from the
  // plain "EOF" of an empty body.
  EXPECT_EQ(st.error().text(), "unexpected EOF");
}

// One line is made per field holding a NUL, in field order. A NUL line is reported even where the
// same field would also fail the required check, and a NUL in any list element marks the whole
// list.
TEST(BindBody, TextsWithANulByteAreRefusedBeforeTheRequiredCheck) {
  const std::string nul = "field \"username\" must not contain a NUL byte";
  struct Case {
    std::string body;
    std::string error;
  } cases[] = {
      {R"({"username":"root\u0000","max_days":1,"groups":[]})", nul},
      {R"({"username":"\u0000","max_days":0})", nul},  // before the required lines
      {R"({"username":"bob","max_days":1,"groups":["adm","x\u0000"]})",
       "field \"groups\" must not contain a NUL byte"},
      {R"({"username":"a\u0000","max_days":1,"groups":[],"comment":"\u0000"})",
       nul + "\nfield \"comment\" must not contain a NUL byte"},
      // Keys the record does not have are not looked at.
      {R"({"username":"bob","max_days":1,"groups":[],"other":"\u0000"})", ""},
  };
  for (const auto& c : cases) {
    AccountSetReq r;
    auto st = kvz::modules::BindBody(c.body, r);
    if (c.error.empty()) {
      EXPECT_TRUE(st.ok()) << c.body << ": " << st.error().text();
    } else {
      ASSERT_FALSE(st.ok()) << c.body;
      EXPECT_EQ(st.error().text(), c.error) << c.body;
    }
  }
}

// Comment is absent from the body, so it must come back empty rather than keep "left over"; an
// empty groups array must become a present but empty list.
TEST(BindBody, FreshRecordEachTime) {
  AccountSetReq r;
  r.Comment = "left over";
  ASSERT_TRUE(kvz::modules::BindBody(R"({"username":"a","max_days":1,"groups":[]})", r).ok());
  EXPECT_EQ(r.Comment, "");
  ASSERT_TRUE(r.Groups.has_value());
  EXPECT_TRUE(r.Groups->empty());
}

// Binding keeps only what reaches a field while it reads; every answer
// (record, decode error, NUL and required lines) is still the one the
// whole parsed tree gives.
namespace {
// Reference answer: parses the whole body into a tree with ParseBody, then runs the same decode
// and checks. It returns the marshalled record, or the error text prefixed with "error: ".
std::string WholeTreeAnswer(std::string_view body) {
  AccountSetReq out;
  auto j = kvz::record::ParseBody(body);
  if (!j.ok()) return "error: " + j.error().text();
  if (!j->is_null())
    if (auto st = kvz::record::FromJson(*j, out); !st.ok()) return "error: " + st.error().text();
  if (auto st = kvz::modules::CheckNoNul(out); !st.ok()) return "error: " + st.error().text();
  if (auto st = kvz::modules::CheckRequired(out); !st.ok()) return "error: " + st.error().text();
  return kvz::record::Marshal(out);
}
}  // namespace

// The bodies cover wrong types, nested extras, duplicate keys that differ in case, fractions,
// negatives, truncated input and non-object roots. For each one, the streaming bind must match the
// reference exactly.
TEST(BindBody, AnswersAsTheWholeTreeDoes) {
  const char* bodies[] = {
      R"({"username":["a"],"max_days":1,"groups":[]})",
      R"({"username":{"x":[1,2]},"max_days":1,"groups":[]})",
      R"({"username":"bob","max_days":1,"groups":"adm"})",
      R"({"username":"bob","max_days":1,"groups":[1,"a"]})",
      R"({"username":"bob","max_days":1,"groups":[["x"],{"y":1}]})",
      R"({"extra":[1,2,{"deep":[[["z"]]]}],"username":"bob","max_days":1,"groups":[]})",
      R"({"Username":"a","username":"b","max_days":1,"groups":[]})",
      R"({"username":"a","USERNAME":"b","max_days":1,"groups":["g"]})",
      R"({"username":"a","username":"b","max_days":1,"groups":[]})",
      R"({"username":"bob","max_days":1.5,"groups":[]})",
      R"({"username":"bob","max_days":-3,"groups":[],"comment":"c\u0000"})",
      R"({"username":"bob","max_days":1,"groups":null,"comment":5})",
      R"({"username":"bob","extra":[1,})",
      "[]",
      R"([{"username":"bob"}])",
      "\"text\"",
      "5",
      "true",
      "null",
      "",
  };
  for (const char* body : bodies) {
    AccountSetReq r;
    auto st = kvz::modules::BindBody(body, r);
    std::string got = st.ok() ? kvz::record::Marshal(r) : "error: " + st.error().text();
    EXPECT_EQ(got, WholeTreeAnswer(body)) << body;
  }
}
