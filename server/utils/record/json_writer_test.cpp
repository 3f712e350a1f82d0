// The direct writer against the tree it replaces: every value, record and
// string gives the same bytes as Dump(ToJson(v)).
#include <gtest/gtest.h>

#include <random>

#include "utils/record/json.h"
#include "utils/record/json_writer.h"

namespace wtest {
struct Base {
  uint64_t ID = 0;
  kvz::Time CreatedAt;
  std::optional<kvz::Time> DeletedAt;
};
struct Leaf {
  std::string Name;
  int8_t Small = 0;
  uint16_t Port = 0;
};
// One member for each branch of AppendValue, plus the flags embedded, kJsonString, nojson and
// omitempty. Children makes the type recursive, so nested records are covered too.
struct Node {
  Base Model;
  std::string Path;
  int64_t Big = 0;
  uint64_t Huge = 0;
  bool On = false;
  float F = 0;
  double D = 0;
  std::chrono::milliseconds Wait{0};
  std::optional<int> Maybe;
  std::optional<std::string> Label;
  std::vector<std::string> Tags;
  std::vector<Leaf> Leaves;
  std::map<std::string, Leaf> ByName;
  std::map<std::string, double> Weights;
  nlohmann::json Loose;
  kvz::record::ojson Kept;
  int64_t AsText = 0;
  bool FlagText = false;
  std::string Skipped;
  std::string Omitted;
  int OmittedNum = 0;
  std::vector<Node> Children;
};
// An embedded record naming a key of its own record: the tree keeps the
// first place and the last value.
struct Clash {
  // Both Base and Clash carry the key "ID". HasRepeatedJsonKeys is therefore true for Clash, and
  // AppendRecord writes it through ToJson.
  Base Model;
  std::string ID;
};
}  // namespace wtest

// KVZ_RECORD specialises kvz::record::Describe, so it must stand outside every namespace, after
// the namespace wtest block closes.
KVZ_RECORD(wtest::Base,
           KVZ_FIELD(wtest::Base, ID).key("ID"),
           KVZ_FIELD(wtest::Base, CreatedAt).key("CreatedAt"),
           KVZ_FIELD(wtest::Base, DeletedAt).key("DeletedAt"));
KVZ_RECORD(wtest::Leaf,
           KVZ_FIELD(wtest::Leaf, Name).key("name"),
           KVZ_FIELD(wtest::Leaf, Small).key("small"),
           KVZ_FIELD(wtest::Leaf, Port).key("port"));
KVZ_RECORD(wtest::Node,
           KVZ_FIELD(wtest::Node, Model).embedded(),
           KVZ_FIELD(wtest::Node, Path).key("path"),
           KVZ_FIELD(wtest::Node, Big).key("big"),
           KVZ_FIELD(wtest::Node, Huge).key("huge"),
           KVZ_FIELD(wtest::Node, On).key("on"),
           KVZ_FIELD(wtest::Node, F).key("f"),
           KVZ_FIELD(wtest::Node, D).key("d"),
           KVZ_FIELD(wtest::Node, Wait).key("wait"),
           KVZ_FIELD(wtest::Node, Maybe).key("maybe"),
           KVZ_FIELD(wtest::Node, Label).key("label"),
           KVZ_FIELD(wtest::Node, Tags).key("tags"),
           KVZ_FIELD(wtest::Node, Leaves).key("leaves"),
           KVZ_FIELD(wtest::Node, ByName).key("byName"),
           KVZ_FIELD(wtest::Node, Weights).key("weights"),
           KVZ_FIELD(wtest::Node, Loose).key("loose"),
           KVZ_FIELD(wtest::Node, Kept).key("kept"),
           KVZ_FIELD(wtest::Node, AsText).key("asText").with(kvz::record::kJsonString),
           KVZ_FIELD(wtest::Node, FlagText).key("flagText").with(kvz::record::kJsonString),
           KVZ_FIELD(wtest::Node, Skipped).key("skipped").nojson(),
           KVZ_FIELD(wtest::Node, Omitted).key("omitted").omitempty(),
           KVZ_FIELD(wtest::Node, OmittedNum).key("omittedNum").omitempty(),
           KVZ_FIELD(wtest::Node, Children).key("children"));
KVZ_RECORD(wtest::Clash,
           KVZ_FIELD(wtest::Clash, Model).embedded(),
           KVZ_FIELD(wtest::Clash, ID).key("ID"));

namespace kvz::record {
namespace {

// Writes v directly, then compares the result with the tree's text for the same value.
template <class T>
void ExpectSame(const T& v) {
  std::string direct;
  AppendJson(direct, v);
  EXPECT_EQ(direct, Dump(ToJson(v)));
}

std::string RandomText(std::mt19937& rng) {
  // Bytes that matter to the escaping: controls, quotes, the peer escapes,
  // the line separators, valid and broken multi-byte sequences.
  static const std::vector<std::string> pieces = {
      "a", "Z", " ", "\"", "\\", "/", "<", ">", "&", "\x7f", "\b", "\f", "\n", "\r", "\t", std::string(1, '\0'),
      "\x01", "\x1f", "\xe2\x80\xa8", "\xe2\x80\xa9", "\xe2\x80", "\xe4\xb8\xad", "\xc3\xa9", "\xf0\x9f\x98\x80",
      "\xc0\xaf", "\xed\xa0\x80", "\xf4\x90\x80\x80", "\xff", "\x80", "\xe0\x80\x80", "\xf0\x8f\xbf\xbf", "\xc2",
  };
  std::string s;
  // Each text has 0 to 11 pieces, so the empty string is tested too. Broken sequences can also
  // land next to valid ones.
  size_t n = rng() % 12;
  for (size_t i = 0; i < n; ++i) s += pieces[rng() % pieces.size()];
  return s;
}

TEST(JsonWriterTest, StringsAreWrittenAsTheTreeWritesThem) {
  // The fixed seed makes every run check the same 20000 texts, so a failure can be reproduced. On
  // a failure, the message prints the failing input.
  std::mt19937 rng(7);
  for (int i = 0; i < 20000; ++i) {
    std::string s = RandomText(rng);
    std::string direct;
    AppendJsonString(direct, s);
    ASSERT_EQ(direct, Dump(ojson(s))) << ::testing::PrintToString(s);
  }
}

TEST(JsonWriterTest, RecordsAreWrittenAsTheTreeWritesThem) {
  wtest::Node n;
  // A default Node exercises zero values: empty strings, empty vectors and maps, empty optionals
  // and zero numbers.
  ExpectSame(n);  // every zero value
  n.Model.ID = 42;
  n.Model.CreatedAt = Time::FromUnix(1700000000, 123456000, 8 * 3600);
  n.Model.DeletedAt = Time::FromUnix(1700000001, 0, 0);
  n.Path = "/api/<x>&\"y\"\n\xe2\x80\xa8中";
  // These are the extreme integer values. int64 min goes through AppendJsonInt and uint64 max goes
  // through AppendJsonUint.
  n.Big = std::numeric_limits<int64_t>::min();
  n.Huge = std::numeric_limits<uint64_t>::max();
  n.On = true;
  n.F = 1.5f;
  n.D = 0.1;
  n.Wait = std::chrono::milliseconds(1500);
  n.Maybe = -3;
  n.Label = "";
  n.Tags = {"a", "", "\xff\xfe"};
  n.Leaves = {{"x", -128, 65535}, {"y", 127, 0}};
  n.ByName = {{"b", {"bee", 1, 2}}, {"a<", {"ay", 3, 4}}};
  // Each value takes a different floating branch. inf and nan become null. 1.0 and -0.0 pass the
  // trunc and below-1e15 test and are written as the integers 1 and 0. 1e15 fails the strict
  // bound, so it goes to AppendJsonDouble along with 1e20, 0.5 and 1e-300.
  n.Weights = {{"one", 1.0}, {"half", 0.5}, {"inf", std::numeric_limits<double>::infinity()},
               {"nan", std::nan("")}, {"e20", 1e20}, {"neg0", -0.0}, {"e15", 1e15}, {"tiny", 1e-300}};
  // An nlohmann::json member is dumped and reparsed into ojson before it is written.
  n.Loose = nlohmann::json::parse(R"({"z":1.0,"a":[2.5,3.0,"<b>"],"m":{"k":null}})");
  n.Kept = ojson::parse(R"({"z":1,"a":4.0,"s":"\u2028&"})");
  n.AsText = -77;
  n.FlagText = true;
  // Skipped is marked nojson, so its value must appear in neither text.
  n.Skipped = "never";
  ExpectSame(n);
  n.Omitted = "shown";
  n.OmittedNum = 5;
  // The first child is a copy of n as it stands here, Children empty included. Only after that
  // copy is made does a grandchild go below it.
  n.Children = {n, wtest::Node{}};
  n.Children[0].Children = {wtest::Node{}};
  ExpectSame(n);
  ExpectSame(std::vector<wtest::Node>{n, n});
  // An empty optional is written as null.
  ExpectSame(std::optional<wtest::Node>());
  ExpectSame(std::map<std::string, std::vector<int>>{{"k", {1, 2}}, {"", {}}});
  ExpectSame(2.75);
  ExpectSame(std::string("plain"));

  wtest::Clash clash;
  clash.Model.ID = 9;
  clash.ID = "text";
  // Here the embedded Base ID (a number) and Clash's own ID (a string) share a key. The tree keeps
  // the first place and the last value.
  ExpectSame(clash);
}

TEST(JsonWriterTest, ALongListIsWrittenWithoutRepeatedCopies) {
  // Every seventh name gets its index appended, so the elements are not all the same size.
  std::vector<wtest::Leaf> list(100000, wtest::Leaf{"/api/some/path/that/is/long", 1, 8080});
  for (size_t i = 0; i < list.size(); i += 7) list[i].Name += std::to_string(i);
  std::string out;
  // AppendEach calls ReserveAhead at element 32 and every 4096th. At 32, per is the average
  // element size plus one. It is multiplied by the 99968 elements left, and an eighth plus 64
  // bytes is added before reserving.
  AppendJson(out, list);
  EXPECT_EQ(out, Dump(ToJson(list)));
  // Room is made once, from the size of the first elements: the text fits
  // its buffer closely instead of up to twice.
  EXPECT_LT(out.capacity(), out.size() + out.size() / 4);
}

}  // namespace
}  // namespace kvz::record
