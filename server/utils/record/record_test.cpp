/*
 * Checks the record codecs end to end on small described structs. JSON is encoded in declaration
 * order with peer escaping. JSON decoding covers case-insensitive keys, null, ignored and
 * mismatched values, and the exact error texts. Body parsing, the pruned tree kept by ParseBodyAs,
 * the nesting limit, and integer range checks at every width are tested as well. YAML is checked
 * on round trips and weak scalars, and form binding on query strings.
 */
#include <gtest/gtest.h>

#include "utils/record/form.h"
#include "utils/record/json.h"
#include "utils/record/yaml.h"

namespace test {
struct Base {
  uint64_t ID = 0;
  kvz::Time CreatedAt;
  std::optional<kvz::Time> DeletedAt;
};
struct Inner {
  std::string Name;
  int Count = 0;
};
struct Rec {
  Base Model;
  std::string Path;
  int Port = 0;
  bool On = false;
  double Ratio = 0;
  std::optional<std::vector<std::string>> Tags;
  std::vector<Inner> Items;
  std::map<std::string, int> Weights;
  std::string Secret;
  std::string Note;
  Inner Sub;
};
struct Quoted {
  int64_t N = 0;
  uint64_t U = 0;
};
}  // namespace test

KVZ_RECORD(test::Quoted, KVZ_FIELD(test::Quoted, N).key("n").with(kvz::record::kJsonString),
           KVZ_FIELD(test::Quoted, U).key("u").with(kvz::record::kJsonString));
// DeletedAt is nojson, so it is left out of JSON. YAML still writes it, which the round-trip test
// checks as "DeletedAt: ~".
KVZ_RECORD(test::Base,
           KVZ_FIELD(test::Base, ID).key("ID"),
           KVZ_FIELD(test::Base, CreatedAt).key("CreatedAt"),
           KVZ_FIELD(test::Base, DeletedAt).key("DeletedAt").nojson());
KVZ_RECORD(test::Inner, KVZ_FIELD(test::Inner, Name).key("name"), KVZ_FIELD(test::Inner, Count).key("count"));
// Model is embedded, so ID and CreatedAt appear at the top level of Rec's JSON. secret is never
// part of JSON. note is left out while it is empty.
KVZ_RECORD(test::Rec,
           KVZ_FIELD(test::Rec, Model).embedded(),
           KVZ_FIELD(test::Rec, Path).key("path"),
           KVZ_FIELD(test::Rec, Port).key("port"),
           KVZ_FIELD(test::Rec, On).key("on"),
           KVZ_FIELD(test::Rec, Ratio).key("ratio"),
           KVZ_FIELD(test::Rec, Tags).key("tags"),
           KVZ_FIELD(test::Rec, Items).key("items"),
           KVZ_FIELD(test::Rec, Weights).key("weights"),
           KVZ_FIELD(test::Rec, Secret).key("secret").nojson(),
           KVZ_FIELD(test::Rec, Note).key("note").omitempty(),
           KVZ_FIELD(test::Rec, Sub).key("sub"));

using namespace kvz;
using namespace kvz::record;

TEST(RecordJson, EncodesInDeclarationOrderWithPeerEscaping) {
  test::Rec r;
  r.Model.ID = 7;
  r.Path = "<a&b>\xE2\x80\xA8";
  r.Port = 8888;
  r.Ratio = 100.0;
  r.Weights = {{"z", 1}, {"a", 2}};
  std::string s = Marshal(r);
  // In this text, DeletedAt, secret and the empty note are absent, and 100.0 is written as 100.
  // The empty optional tags becomes null, the empty items becomes [], and the map keys come out in
  // std::map order, a before z.
  EXPECT_EQ(s,
            "{\"ID\":7,\"CreatedAt\":\"0001-01-01T00:00:00Z\",\"path\":\"\\u003ca\\u0026b\\u003e\\u2028\","
            "\"port\":8888,\"on\":false,\"ratio\":100,\"tags\":null,\"items\":[],\"weights\":{\"a\":2,\"z\":1},"
            "\"sub\":{\"name\":\"\",\"count\":0}}");
  // An optional holding an empty vector is written as [], not null. A non-empty note now appears.
  r.Tags = std::vector<std::string>{};
  r.Note = "n";
  s = Marshal(r);
  EXPECT_NE(s.find("\"tags\":[]"), std::string::npos);
  EXPECT_NE(s.find("\"note\":\"n\""), std::string::npos);
}

TEST(RecordJson, InvalidUtf8BecomesReplacementCharacter) {
  EXPECT_EQ(Dump(ojson("a\xff" "b")), "\"a\xEF\xBF\xBD" "b\"");
}

TEST(RecordJson, DecodesCaseInsensitiveAndReportsMismatch) {
  test::Rec r;
  r.Port = 5;
  // Decoding goes on past the mismatched ratio. "PATH" and "On" still match their keys. "unknown"
  // is ignored, and CreatedAt, which comes after ratio, is still set. One error is returned.
  auto st = Unmarshal(R"({"PATH":"/x","port":null,"On":true,"tags":["a"],"items":[{"name":"n","count":2}],
                          "secret":"s","unknown":1,"ratio":"bad","CreatedAt":"2024-01-02T03:04:05+08:00"})", r);
  EXPECT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "json: cannot unmarshal string into field Rec.ratio of type float64");
  EXPECT_EQ(r.Path, "/x");
  EXPECT_EQ(r.Port, 5);  // null leaves the value
  EXPECT_TRUE(r.On);
  ASSERT_TRUE(r.Tags.has_value());
  EXPECT_EQ(r.Tags->at(0), "a");
  EXPECT_EQ(r.Items.at(0).Count, 2);
  EXPECT_EQ(r.Secret, "");  // never read from JSON
  EXPECT_EQ(r.Model.CreatedAt.RFC3339(), "2024-01-02T03:04:05+08:00");
}

TEST(RecordJson, IntegerChecks) {
  struct Case { const char* body; bool ok; };
  // 2.0 is accepted as an integer, but 1.5 is refused. 99999999999 is outside int, and -1 is
  // outside the uint64 ID. A quoted "3" is refused because port lacks kJsonString.
  for (auto c : {Case{R"({"port":1.5})", false}, Case{R"({"port":2.0})", true}, Case{R"({"port":99999999999})", false},
                 Case{R"({"ID":-1})", false}, Case{R"({"port":"3"})", false}}) {
    test::Rec r;
    EXPECT_EQ(Unmarshal(c.body, r).ok(), c.ok) << c.body;
  }
}

TEST(RecordJson, ParseBodyReadsFirstValueOnly) {
  // Empty or blank input reports "EOF", and a cut-off value reports "unexpected EOF". Text after
  // the first complete value is ignored.
  EXPECT_EQ(ParseBody("").error().text(), "EOF");
  EXPECT_EQ(ParseBody("  \n").error().text(), "EOF");
  EXPECT_EQ(ParseBody("{\"a\":").error().text(), "unexpected EOF");
  auto j = ParseBody("{\"a\":1} trailing");
  ASSERT_TRUE(j.ok());
  EXPECT_EQ((*j)["a"], 1);
  EXPECT_FALSE(ParseBody("nope").ok());
}

TEST(RecordYaml, RoundTripKeepsEveryKey) {
  test::Rec r;
  r.Path = "p";
  r.Port = 1;
  r.Items = {{"x", 1}};
  r.Secret = "s";
  // YAML honours only kNoYaml, so Secret survives the round trip even though JSON never carries
  // it.
  std::string text = EmitYaml(ToYaml(r));
  test::Rec back;
  ASSERT_TRUE(FromYaml(YAML::Load(text), back).ok()) << text;
  EXPECT_EQ(Marshal(back), Marshal(r));
  EXPECT_EQ(back.Secret, "s");
  EXPECT_NE(text.find("secret: s"), std::string::npos);
  EXPECT_NE(text.find("DeletedAt: ~"), std::string::npos);
}

TEST(RecordYaml, WeakScalarsAndErrorsListEveryField) {
  test::Rec r;
  // Weak scalars are accepted: 12 becomes the string "12" and "8888" becomes an int, with keys
  // matched regardless of case. The bad on and ratio values are both collected, giving two errors
  // rather than one.
  auto st = FromYaml(YAML::Load("Path: 12\nport: \"8888\"\non: nope\nratio: x\nsub: {Name: q}\n"), r);
  EXPECT_EQ(r.Path, "12");
  EXPECT_EQ(r.Port, 8888);
  EXPECT_EQ(r.Sub.Name, "q");
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().text().find("2 error(s) decoding:"), std::string::npos) << st.error().text();
  EXPECT_NE(st.error().text().find("'on'"), std::string::npos);
}

TEST(RecordForm, BindsQueryValues) {
  test::Rec r;
  // %2F and + are decoded, and a repeated tags key fills two entries. name reaches Sub.Name.
  auto v = ParseQuery("path=%2Fa+b&port=80&tags=x&tags=y&name=n&on=true");
  ASSERT_TRUE(FromForm(v, r).ok());
  EXPECT_EQ(r.Path, "/a b");
  EXPECT_EQ(r.Port, 80);
  EXPECT_EQ(r.Tags->size(), 2u);
  EXPECT_EQ(r.Sub.Name, "n");
  test::Rec bad;
  EXPECT_EQ(FromForm(ParseQuery("port=abc"), bad).error().text(), "strconv.ParseInt: parsing \"abc\": invalid syntax");
}

// A body decodes the same whether the parser keeps the whole tree or only
// what the record can use; what the record has no field for is not kept.
TEST(RecordJson, KeepsOnlyWhatTheRecordCanUse) {
  struct Case { const char* body; };
  const Case cases[] = {
      {R"({"ID":3,"path":"/a","PORT":80,"junk":[1,2,[3,{"x":4}]],"items":[{"name":"n","count":2,"zz":1}]})"},
      {R"({"path":"/a","path":"/b","weights":{"k":1,"j":2},"sub":{"name":"s","deep":{"a":[1]}}})"},
      {R"({"port":"80"})"},
      {R"({"items":{"name":"x"}})"},
      {R"({"tags":[1,"a"]})"},
      {R"({"sub":[{"name":"x"}]})"},
      {R"([{"path":"/a"}, 1, 2])"},
      {R"(7)"},
      {R"({"path":"/a"} trailing [1,2)"},
      {R"({"path":)"},
      {R"({"path" "/a"})"},
  };
  // Each body is decoded two ways: through the whole parsed tree with FromJson, and through
  // Unmarshal. Success, error text and the re-encoded record must match.
  for (const auto& k : cases) {
    test::Rec full, pruned;
    Status a;
    auto j = ParseBody(k.body);
    if (!j.ok()) a = j.error();
    else a = FromJson(*j, full);
    Status b = Unmarshal(k.body, pruned);
    EXPECT_EQ(a.ok(), b.ok()) << k.body;
    if (!a.ok() && !b.ok()) {
      EXPECT_EQ(a.error().text(), b.error().text()) << k.body;
    }
    EXPECT_EQ(Marshal(full), Marshal(pruned)) << k.body;
  }

  // With ShapeOf, only keys the record knows are kept, at every depth. The unknown key inside the
  // items element leaves it as {}.
  auto tree = ParseBodyAs(R"({"junk":[1,2,3],"path":"/a","sub":{"name":"s","x":[1]},"items":[{"q":1}]})",
                          detail::ShapeOf<test::Rec>());
  ASSERT_TRUE(tree.ok());
  EXPECT_EQ(tree->dump(), R"({"items":[{}],"path":"/a","sub":{"name":"s"}})");
  // An array where a record belongs stays an empty array: the mismatch is
  // reported without the elements ever being stored.
  std::string many = "[1";
  // This is a long array where a record belongs. The parse succeeds with an empty array, so none
  // of the 1000 objects is stored.
  for (int i = 0; i < 1000; ++i) many += ",{\"path\":\"x\"}";
  auto arr = ParseBodyAs(many + "]", detail::ShapeOf<test::Rec>());
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(arr->dump(), "[]");
  test::Rec r;
  EXPECT_EQ(Unmarshal("[1,2,3]", r).error().text(), "json: cannot unmarshal array into value of type Rec");
}

TEST(RecordJson, RefusesNestingDeeperThanAnyRecord) {
  // 20000 opening brackets under a key Rec has no field for are refused with "exceeded max depth".
  // A plain ParseBody of 100 levels still succeeds.
  std::string deep(20000, '[');
  test::Rec r;
  auto st = Unmarshal(R"({"junk":)" + deep, r);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().text(), "exceeded max depth");
  auto j = ParseBody(std::string(100, '[') + std::string(100, ']'));
  EXPECT_TRUE(j.ok());
}

namespace {

// Each literal decodes into T, or is refused with the mismatch error (and
// the value is left alone), exactly as its text reads, at every edge of
// every width.
template <class T>
void ExpectIntegerEdges(const char* type) {
  SCOPED_TRACE(type);
  using L = std::numeric_limits<T>;
  const std::string min = std::to_string(L::min()), max = std::to_string(L::max());
  // One past each edge, written out as decimal text.
  auto below = [&] {
    // For narrow signed types, min minus one is computed in int64, so int8 gives -129. int64 needs
    // the literal because its min minus one would overflow.
    if constexpr (std::is_unsigned_v<T>) return std::string("-1");
    else if constexpr (sizeof(T) == 8) return std::string("-9223372036854775809");
    else return std::to_string(static_cast<int64_t>(L::min()) - 1);
  }();
  auto above = [&] {
    // For uint64, max plus one would wrap to 0 in uint64_t arithmetic, so the literal is spelled
    // out. For the other widths, uint8 gives 256 and int32 gives 2147483648.
    if constexpr (sizeof(T) == 8 && std::is_unsigned_v<T>) return std::string("18446744073709551616");
    else return std::to_string(static_cast<uint64_t>(L::max()) + 1);
  }();
  struct Case {
    std::string body;
    bool ok;
    T want;
  };
  const Case cases[] = {
      {min, true, L::min()},
      {max, true, L::max()},
      {below, false, 0},
      {above, false, 0},
      {"0", true, 0},
      {"1.0", true, 1},
      {"1.5", false, 0},
      {"1e400", false, 0},
      {"-1e400", false, 0},
      {"99999999999999999999999999", false, 0},
      {"-99999999999999999999999999", false, 0},
      {"18446744073709551615", std::is_same_v<T, uint64_t>, std::is_same_v<T, uint64_t> ? L::max() : T(0)},
      {"9223372036854775808", std::is_same_v<T, uint64_t>, std::is_same_v<T, uint64_t> ? T(1ull << 63) : T(0)},
      {"9.223372036854775808e18", std::is_same_v<T, uint64_t>, std::is_same_v<T, uint64_t> ? T(1ull << 63) : T(0)},
      {"1.8446744073709551616e19", false, 0},
      {"-9.223372036854775808e18", std::is_same_v<T, int64_t>, std::is_same_v<T, int64_t> ? L::min() : T(0)},
  };
  for (const auto& c : cases) {
    // Starting at 7 shows that a refused literal leaves the value untouched.
    T v = 7;
    Status st = Unmarshal(c.body, v);
    EXPECT_EQ(st.ok(), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(v, c.want) << c.body;
    } else if (!st.ok()) {
      // A literal past a double's range is the parser's own error.
      if (c.body.find("e400") == std::string::npos) {
        EXPECT_EQ(st.error().text().rfind("json: cannot unmarshal number", 0), 0u) << c.body << ": " << st.error().text();
      }
      EXPECT_EQ(v, T(7)) << c.body;
    }
  }
}

}  // namespace

TEST(RecordJson, IntegersOutsideTheirFieldAreRefused) {
  ExpectIntegerEdges<int8_t>("int8");
  ExpectIntegerEdges<int16_t>("int16");
  ExpectIntegerEdges<int32_t>("int32");
  ExpectIntegerEdges<int64_t>("int64");
  ExpectIntegerEdges<uint8_t>("uint8");
  ExpectIntegerEdges<uint16_t>("uint16");
  ExpectIntegerEdges<uint32_t>("uint32");
  ExpectIntegerEdges<uint64_t>("uint64");

  // In a record, the error names the field, as for any mismatch.
  test::Rec r;
  auto st = Unmarshal(R"({"ID":18446744073709551616})", r);
  ASSERT_FALSE(st.ok());
  // The number is printed in double form. The field is named after the embedded record, Base.ID,
  // not Rec.
  EXPECT_EQ(st.error().text(), "json: cannot unmarshal number 1.8446744073709552e+19 into field Base.ID of type uint64");
  EXPECT_EQ(r.Model.ID, 0u);

  // Quoted numbers follow the same rule.
  struct Q {
    const char* body;
    bool ok;
  } quoted[] = {
      {R"({"n":"-9223372036854775808"})", true},  {R"({"n":"-9223372036854775809"})", false},
      {R"({"n":"9223372036854775808"})", false},  {R"({"u":"18446744073709551615"})", true},
      {R"({"u":"18446744073709551616"})", false}, {R"({"u":"-1"})", false},
  };
  for (const auto& q : quoted) {
    test::Quoted v;
    EXPECT_EQ(Unmarshal(q.body, v).ok(), q.ok) << q.body;
  }

  // A duration holds int64 nanoseconds.
  std::chrono::nanoseconds d{5};
  // 2^63 nanoseconds is one past int64 max, so it is refused and d keeps 5. int64 max itself is
  // accepted.
  EXPECT_FALSE(Unmarshal("9223372036854775808", d).ok());
  EXPECT_EQ(d.count(), 5);
  EXPECT_TRUE(Unmarshal("9223372036854775807", d).ok());
  EXPECT_EQ(d.count(), std::numeric_limits<int64_t>::max());
}
