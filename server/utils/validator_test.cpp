/*
 * Exercises Verify on records described with KVZ_RECORD, plus the fixed tables from verify.h and
 * the rule registry. Most checks come from one table: each case mutates a fresh Full(), applies
 * its own Rules and compares the error text with the expected one, where empty means success.
 * Separate tests cover character counting, non-record input, the fixed tables, a malformed pattern
 * and refused registrations.
 */
#include "utils/validator.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "utils/verify.h"

namespace vt {
// Shares the field name Name with Outer, which nests it as Child, so a single "Name" rule checks
// both the nested field and the outer one.
struct Inner {
  std::string Name;
  int64_t Sort = 0;
};
struct Model {
  uint32_t ID = 0;
};
// Verify walks the fields in this declaration order, so Base's and Child's fields are checked
// before Outer's own and their failures are the ones reported.
struct Outer {
  Model Base;       // embedded
  Inner Child;      // nested, not embedded
  std::string Name;
  int8_t Small = 0;
  uint16_t Count = 0;
  double Ratio = 0;
  bool Flag = false;
  std::vector<int> Items;
  std::array<int, 3> Fixed{};
  std::optional<int> Maybe;
  // Left empty by Full(); a present map is never blank, so notEmpty still passes on it.
  std::map<std::string, int> Tags;
  kvz::Time When;
};
struct PageInfo {
  int Page = 0;
  int PageSize = 0;
};
struct Login {
  std::string Username;
  std::string Password;
  std::string Captcha;
  std::string CaptchaId;
};
struct Menu {
  std::string Path;
  std::string ParentName;
  std::string Component;
  int Sort = 0;
};
}  // namespace vt

// Rules match a field's own name, such as Name or Sort, and never the key given to key().
KVZ_RECORD(vt::Inner, KVZ_FIELD(vt::Inner, Name).key("name"), KVZ_FIELD(vt::Inner, Sort).key("sort"));
KVZ_RECORD(vt::Model, KVZ_FIELD(vt::Model, ID).key("ID"));
KVZ_RECORD(vt::Outer,
           KVZ_FIELD(vt::Outer, Base).embedded(),
           KVZ_FIELD(vt::Outer, Child).key("child"),
           KVZ_FIELD(vt::Outer, Name).key("name"),
           KVZ_FIELD(vt::Outer, Small).key("small"),
           KVZ_FIELD(vt::Outer, Count).key("count"),
           KVZ_FIELD(vt::Outer, Ratio).key("ratio"),
           KVZ_FIELD(vt::Outer, Flag).key("flag"),
           KVZ_FIELD(vt::Outer, Items).key("items"),
           KVZ_FIELD(vt::Outer, Fixed).key("fixed"),
           KVZ_FIELD(vt::Outer, Maybe).key("maybe"),
           KVZ_FIELD(vt::Outer, Tags).key("tags"),
           KVZ_FIELD(vt::Outer, When).key("when"));
KVZ_RECORD(vt::PageInfo, KVZ_FIELD(vt::PageInfo, Page).key("page"),
           KVZ_FIELD(vt::PageInfo, PageSize).key("pageSize"));
KVZ_RECORD(vt::Login, KVZ_FIELD(vt::Login, Username).key("username"),
           KVZ_FIELD(vt::Login, Password).key("password"),
           KVZ_FIELD(vt::Login, Captcha).key("captcha"),
           KVZ_FIELD(vt::Login, CaptchaId).key("captchaId"));
// ParentName has the key "parentId", yet MenuVerify's "ParentName" rule still applies because
// matching uses the field name.
KVZ_RECORD(vt::Menu, KVZ_FIELD(vt::Menu, Path).key("path"),
           KVZ_FIELD(vt::Menu, ParentName).key("parentId"),
           KVZ_FIELD(vt::Menu, Component).key("component"),
           KVZ_FIELD(vt::Menu, Sort).key("sort"));

namespace {

using kvz::utils::Rules;
using kvz::utils::Verify;

// A record where every field passes "notEmpty".
vt::Outer Full() {
  vt::Outer o;
  o.Base.ID = 1;
  o.Child.Name = "c";
  o.Child.Sort = 1;
  o.Name = "名字";
  // The signed cases below are built around this -3: lt=-2, le=-3 and gt=-4 pass, while lt=-3,
  // ne=-3 and ge=0 fail.
  o.Small = -3;
  o.Count = 7;
  o.Ratio = 0.5;
  o.Flag = true;
  o.Items = {1, 2};
  // One nonzero element keeps the fixed array from being blank; only an all-zero array is blank.
  o.Fixed = {0, 1, 0};
  // A present optional holding zero is not blank; only an absent one is.
  o.Maybe = 0;
  o.When = kvz::Time::FromUnix(1);
  return o;
}

// Maps success to the empty text, so a case that expects "" expects the call to succeed.
std::string Text(const kvz::Status& st) { return st.ok() ? "" : st.error().text(); }

struct Case {
  const char* label;
  void (*mutate)(vt::Outer&);
  Rules rules;
  const char* want;  // "" for success
};

TEST(Verify, TableOfCases) {
  // Some outcomes need tracing. With Count 7, "lt=-1" passes and "ge=-1" fails, because the
  // negative argument is compared as a huge unsigned number. With Small -3, "eq=-3=9" passes,
  // because the argument ends at the second equals sign. "eq=2" passes on both Child.Name "ab" and
  // Name "名字", since each is two characters.
  const std::vector<Case> cases = {
      {"all present pass notEmpty", [](vt::Outer&) {},
       Rules{{"ID", {"notEmpty"}}, {"Name", {"notEmpty"}}, {"Small", {"notEmpty"}},
             {"Count", {"notEmpty"}}, {"Ratio", {"notEmpty"}}, {"Flag", {"notEmpty"}},
             {"Items", {"notEmpty"}}, {"Fixed", {"notEmpty"}}, {"Maybe", {"notEmpty"}},
             {"When", {"notEmpty"}}, {"Child", {"notEmpty"}}},
       ""},
      {"embedded field checked by its own name", [](vt::Outer& o) { o.Base.ID = 0; },
       Rules{{"ID", {"notEmpty"}}}, "ID值不能为空"},
      {"nested field checked before the outer field of the same name",
       [](vt::Outer& o) { o.Child.Name.clear(); o.Name.clear(); },
       Rules{{"Name", {"notEmpty"}}}, "Name值不能为空"},
      {"nested failure comes first", [](vt::Outer& o) { o.Child.Sort = 9; o.Small = 9; },
       Rules{{"Sort", {"lt=5"}}, {"Small", {"lt=5"}}}, "Sort长度或值不在合法范围,lt=5"},
      {"record blank when all zero", [](vt::Outer& o) { o.Child = {}; },
       Rules{{"Child", {"notEmpty"}}}, "Child值不能为空"},
      {"false is blank", [](vt::Outer& o) { o.Flag = false; }, Rules{{"Flag", {"notEmpty"}}},
       "Flag值不能为空"},
      {"zero float is blank", [](vt::Outer& o) { o.Ratio = 0; }, Rules{{"Ratio", {"notEmpty"}}},
       "Ratio值不能为空"},
      {"empty list is blank", [](vt::Outer& o) { o.Items.clear(); }, Rules{{"Items", {"notEmpty"}}},
       "Items值不能为空"},
      {"all-zero fixed array is blank", [](vt::Outer& o) { o.Fixed = {}; },
       Rules{{"Fixed", {"notEmpty"}}}, "Fixed值不能为空"},
      {"absent optional is blank", [](vt::Outer& o) { o.Maybe.reset(); },
       Rules{{"Maybe", {"notEmpty"}}}, "Maybe值不能为空"},
      {"present empty map is not blank", [](vt::Outer&) {}, Rules{{"Tags", {"notEmpty"}}}, ""},
      {"zero time is blank", [](vt::Outer& o) { o.When = {}; }, Rules{{"When", {"notEmpty"}}},
       "When值不能为空"},
      // Comparisons on each kind.
      {"signed lt ok", [](vt::Outer&) {}, Rules{{"Small", {"lt=-2"}}}, ""},
      {"signed lt fails", [](vt::Outer&) {}, Rules{{"Small", {"lt=-3"}}}, "Small长度或值不在合法范围,lt=-3"},
      {"signed le", [](vt::Outer&) {}, Rules{{"Small", {"le=-3"}}}, ""},
      {"signed eq", [](vt::Outer&) {}, Rules{{"Small", {"eq=-3"}}}, ""},
      {"signed ne fails", [](vt::Outer&) {}, Rules{{"Small", {"ne=-3"}}}, "Small长度或值不在合法范围,ne=-3"},
      {"signed ge fails", [](vt::Outer&) {}, Rules{{"Small", {"ge=0"}}}, "Small长度或值不在合法范围,ge=0"},
      {"signed gt", [](vt::Outer&) {}, Rules{{"Small", {"gt=-4"}}}, ""},
      {"plus sign accepted", [](vt::Outer&) {}, Rules{{"Count", {"le=+7"}}}, ""},
      {"unsigned gt", [](vt::Outer&) {}, Rules{{"Count", {"gt=6"}}}, ""},
      {"unsigned against negative wraps huge", [](vt::Outer&) {}, Rules{{"Count", {"lt=-1"}}}, ""},
      {"unsigned ge negative fails", [](vt::Outer&) {}, Rules{{"Count", {"ge=-1"}}},
       "Count长度或值不在合法范围,ge=-1"},
      {"float le", [](vt::Outer&) {}, Rules{{"Ratio", {"le=0.5"}}}, ""},
      {"float gt fails", [](vt::Outer&) {}, Rules{{"Ratio", {"gt=0.5"}}}, "Ratio长度或值不在合法范围,gt=0.5"},
      {"text counts characters, nested and outer", [](vt::Outer& o) { o.Child.Name = "ab"; },
       Rules{{"Name", {"eq=2"}}}, ""},
      {"list counts elements", [](vt::Outer&) {}, Rules{{"Items", {"eq=2"}}}, ""},
      {"fixed array counts its size", [](vt::Outer&) {}, Rules{{"Fixed", {"eq=3"}}}, ""},
      {"bool cannot be compared", [](vt::Outer&) {}, Rules{{"Flag", {"eq=1"}}}, "Flag长度或值不在合法范围,eq=1"},
      {"optional cannot be compared", [](vt::Outer&) {}, Rules{{"Maybe", {"ge=0"}}},
       "Maybe长度或值不在合法范围,ge=0"},
      {"bad argument fails", [](vt::Outer&) {}, Rules{{"Small", {"lt=abc"}}}, "Small长度或值不在合法范围,lt=abc"},
      {"integer argument with fraction fails", [](vt::Outer&) {}, Rules{{"Small", {"lt=1.5"}}},
       "Small长度或值不在合法范围,lt=1.5"},
      {"missing argument fails", [](vt::Outer&) {}, Rules{{"Small", {"lt"}}}, "Small长度或值不在合法范围,lt"},
      {"argument ends at the next equals", [](vt::Outer&) {}, Rules{{"Small", {"eq=-3=9"}}}, ""},
      {"unknown rule checks nothing", [](vt::Outer& o) { o.Name.clear(); }, Rules{{"Name", {"required"}}}, ""},
      {"rules apply in list order", [](vt::Outer& o) { o.Small = 0; },
       Rules{{"Small", {"ge=1", "notEmpty"}}}, "Small长度或值不在合法范围,ge=1"},
      // Patterns: a search, not anchored.
      {"pattern found", [](vt::Outer& o) { o.Name = "abc123"; o.Child.Name = "7"; }, Rules{{"Name", {"regexp=[0-9]+"}}}, ""},
      {"pattern missing", [](vt::Outer& o) { o.Name = "abc"; }, Rules{{"Name", {"regexp=^[0-9]+$"}}},
       "Name格式校验不通过"},
      {"pattern on a number's text", [](vt::Outer&) {}, Rules{{"Count", {"regexp=^7$"}}}, ""},
  };
  // Each case starts from a fresh Full(), so one case's mutation never reaches the next.
  for (const auto& c : cases) {
    vt::Outer o = Full();
    c.mutate(o);
    EXPECT_EQ(Text(Verify(o, c.rules)), c.want) << c.label;
  }
}

TEST(Verify, TextLengthsCountCharactersNotBytes) {
  vt::Inner in;
  in.Name = "中文字";  // three characters, nine bytes
  EXPECT_TRUE(Verify(in, Rules{{"Name", {"le=3"}}}).ok());
  EXPECT_EQ(Text(Verify(in, Rules{{"Name", {"lt=3"}}})), "Name长度或值不在合法范围,lt=3");
  // The emoji is one code point of four bytes, so these six bytes count as three.
  in.Name = "a😀b";
  EXPECT_TRUE(Verify(in, Rules{{"Name", {"eq=3"}}}).ok());
  // The literal is split so that the hex escape stops before 'a'; written as one literal, \xfe
  // would take 'a' as a further hex digit.
  EXPECT_EQ(kvz::utils::detail::CountCodePoints("\xff\xfe" "a"), 3);  // invalid bytes count one each
  // \xe4 opens a three-byte sequence that is cut after two bytes, so each of the two bytes counts
  // one.
  EXPECT_EQ(kvz::utils::detail::CountCodePoints("\xe4\xb8"), 2);      // a cut sequence
}

TEST(Verify, NonRecordsExpectStruct) {
  vt::Inner in;
  // A pointer to a record is not itself a record, so it is refused just like a number or a string.
  EXPECT_EQ(Text(Verify(&in, Rules{})), "expect struct");
  EXPECT_EQ(Text(Verify(42, Rules{})), "expect struct");
  EXPECT_EQ(Text(Verify(std::string("x"), Rules{})), "expect struct");
}

TEST(Verify, FixedTables) {
  using namespace kvz::utils;
  vt::PageInfo p;
  p.Page = 0;
  p.PageSize = 0;
  // Page is declared before PageSize, so when both are zero the Page failure is the one reported.
  EXPECT_EQ(Text(Verify(p, PageInfoVerify)), "Page值不能为空");
  p.Page = 1;
  EXPECT_EQ(Text(Verify(p, PageInfoVerify)), "PageSize值不能为空");
  p.PageSize = 10;
  EXPECT_TRUE(Verify(p, PageInfoVerify).ok());

  vt::Login l{"admin", "pw", "", ""};
  // Captcha is empty too but has no rule in LoginVerify, so the first failure is CaptchaId, the
  // last declared field.
  EXPECT_EQ(Text(Verify(l, LoginVerify)), "CaptchaId值不能为空");

  vt::Menu m{"p", "0", "view/x.vue", -1};
  // Sort is checked with "ge=0" rather than notEmpty, so -1 fails while the 0 set next passes.
  EXPECT_EQ(Text(Verify(m, MenuVerify)), "Sort长度或值不在合法范围,ge=0");
  m.Sort = 0;
  EXPECT_TRUE(Verify(m, MenuVerify).ok());
  EXPECT_EQ(Ge("0"), "ge=0");
}

TEST(Verify, BadPatternIsAProgrammingFault) {
  vt::Inner in;
  in.Name = "x";
  // An unbalanced pattern is expected to throw std::logic_error rather than answer a failed
  // Status.
  EXPECT_THROW((void)Verify(in, Rules{{"Name", {"regexp=("}}}), std::logic_error);
}

TEST(RegisterRule, RefusesATakenName) {
  using namespace kvz::utils;
  auto first = CustomizeMap();
  // The registry starts with these three tables, and its "IdVerify" table holds a rule for "Id".
  ASSERT_EQ(first.count("PageVerify"), 1u);
  ASSERT_EQ(first.count("IdVerify"), 1u);
  ASSERT_EQ(first.count("AuthorityIdVerify"), 1u);
  EXPECT_EQ(first.at("IdVerify").count("Id"), 1u);

  EXPECT_EQ(Text(RegisterRule("PageVerify", Rules{{"Other", {"notEmpty"}}})), "PageVerify已注册,无法重复注册");
  EXPECT_EQ(CustomizeMap().at("PageVerify"), first.at("PageVerify"));

  EXPECT_TRUE(RegisterRule("MyVerify", Rules{{"X", {"notEmpty"}}}).ok());
  // Names registered during the run are refused like the starting ones, and the first "MyVerify"
  // table is the one kept.
  EXPECT_EQ(Text(RegisterRule("MyVerify", Rules{})), "MyVerify已注册,无法重复注册");
  EXPECT_EQ(CustomizeMap().at("MyVerify").count("X"), 1u);
}

}  // namespace
