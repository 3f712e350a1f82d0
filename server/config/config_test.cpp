// The configuration record against its file form: every key survives
// YAML -> record -> YAML, the write-back map has one entry per section, and
// decoding follows the file's conventions.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "config/config.h"
#include "utils/record/json.h"
#include "utils/record/yaml.h"
#include "utils/struct_to_map.h"

namespace kvz::config {
namespace {

// A file that cannot be opened gives empty text here, not an error.
std::string ReadFile(const std::string& p) {
  std::ifstream in(p);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// Every scalar of a document under its dotted key path ("system.addr",
// "timer.detail[0].tableName"); empty lists and maps appear as "[]"/"{}".
void Flatten(const YAML::Node& n, const std::string& path, std::map<std::string, std::string>& out) {
  // An empty map or list is recorded as "{}" or "[]". Without this it would leave no key, and an
  // empty list would compare equal to an absent one.
  if (n.IsMap()) {
    if (n.size() == 0) out[path] = "{}";
    // The root call passes an empty path, so top-level keys get no leading dot. For example,
    // {system: {addr: 8888}} gives "system.addr" mapped to "8888".
    for (const auto& kv : n) Flatten(kv.second, path.empty() ? kv.first.Scalar() : path + "." + kv.first.Scalar(), out);
  } else if (n.IsSequence()) {
    if (n.size() == 0) out[path] = "[]";
    // List entries are indexed, as in "timer.detail[0].tableName".
    for (size_t i = 0; i < n.size(); ++i) Flatten(n[i], path + "[" + std::to_string(i) + "]", out);
  } else if (n.IsNull()) {
    // Null is recorded as "~", so it stays distinct from an empty string scalar.
    out[path] = "~";
  } else {
    out[path] = n.Scalar();
  }
}

std::map<std::string, std::string> Flat(const YAML::Node& n) {
  std::map<std::string, std::string> m;
  Flatten(n, "", m);
  return m;
}

// KVZ_SOURCE_DIR comes from the build; the test reads the default file checked in with the
// sources.
const std::string kDefault = std::string(KVZ_SOURCE_DIR) + "/server/config-default.yaml";

// Comparing flattened maps ignores key order and quoting. Only the key paths and the scalar text
// must match.
TEST(ConfigRecord, DefaultFileRoundTripsEveryKeyAndValue) {
  YAML::Node in = YAML::Load(ReadFile(kDefault));
  Server s;
  ASSERT_TRUE(record::FromYaml(in, s).ok());
  // Through the text, as the write-back does it.
  YAML::Node out = YAML::Load(record::EmitYaml(record::ToYaml(s)));
  EXPECT_EQ(Flat(in), Flat(out));
}

TEST(ConfigRecord, EveryListEntryKeepsItsKeys) {
  // The default file has no db-list entry and no cors whitelist: fill one
  // of each, with every key set, and read them back.
  const char* text = R"(
db-list:
  - disable: true
    type: pgsql
    alias-name: reports
    path: db.example
    port: "5432"
    config: sslmode=disable
    db-name: rep
    username: u
    password: "p w@/"
    prefix: t_
    singular: true
    engine: InnoDB
    max-idle-conns: 3
    max-open-conns: 9
    log-mode: warn
    log-zap: true
cors:
  mode: allow-all
  whitelist:
    - allow-origin: https://a.example
      allow-methods: GET
      allow-headers: x-token
      expose-headers: new-token
      allow-credentials: true
)";
  YAML::Node in = YAML::Load(text);
  Server s;
  ASSERT_TRUE(record::FromYaml(in, s).ok());
  ASSERT_EQ(s.DBList.size(), 1u);
  EXPECT_EQ(s.DBList[0].AliasName, "reports");
  // The port is a string field, so the quoted "5432" is kept as text.
  EXPECT_EQ(s.DBList[0].Port, "5432");
  EXPECT_EQ(s.DBList[0].MaxOpenConns, 9);
  EXPECT_TRUE(s.DBList[0].Disable);
  auto out = Flat(record::ToYaml(s));
  // This checks containment, not equality. The written record also holds every other section with
  // its zero values, so the output has more keys than the input.
  for (const auto& [k, v] : Flat(in)) {
    ASSERT_TRUE(out.count(k)) << k;
    EXPECT_EQ(out[k], v) << k;
  }
}

// StructToMap yields ordered key/value pairs, indexed by position below. It keeps the record's
// declared order, not alphabetical order.
TEST(ConfigRecord, StructToMapHasOneEntryPerSectionInOrder) {
  Server s;
  s.System.Addr = 8888;
  auto m = utils::StructToMap(s);
  std::vector<std::string> keys;
  for (auto& [k, v] : m) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"jwt", "zap", "redis", "email", "system", "captcha", "autocode",
                                            "mysql", "mssql", "pgsql", "oracle", "sqlite", "db-list", "local",
                                            "qiniu", "aliyun-oss", "hua-wei-obs", "tencent-cos", "aws-s3",
                                            "excel", "timer", "cors"}));
  // Sections stay whole: the value under "system" is the section's map.
  EXPECT_EQ(m[4].second["addr"].as<long long>(), 8888);
  // default-password was never set, yet it is present, so zero values are written rather than left
  // out.
  EXPECT_TRUE(m[4].second["default-password"].IsDefined());
}

TEST(ConfigRecord, FileWithoutSystemSectionReadsAsZeroValues) {
  Server s;
  ASSERT_TRUE(record::FromYaml(YAML::Load("jwt:\n  issuer: x\n"), s).ok());
  EXPECT_EQ(s.System.Addr, 0);
  EXPECT_EQ(s.System.RouterPrefix, "");
  EXPECT_EQ(s.System.DbType, "");
  EXPECT_EQ(s.JWT.Issuer, "x");
}

// "System" and "ENV" still reach the system and env fields. Addr fails to decode and stays 0. The
// error names "addr", while the sibling fields and the jwt section are still filled in.
TEST(ConfigRecord, KeysMatchIgnoringCaseAndAWrongTypeSparesTheRest) {
  const char* text = R"(
System:
  Addr: not-a-port
  ENV: develop
  Workspace: /srv/w
jwt:
  expires-time: 7d
)";
  Server s;
  Status st = record::FromYaml(YAML::Load(text), s);
  ASSERT_FALSE(st.ok());
  EXPECT_NE(st.error().text().find("addr"), std::string::npos) << st.error().text();
  EXPECT_EQ(s.System.Env, "develop");
  EXPECT_EQ(s.System.Workspace, "/srv/w");
  EXPECT_EQ(s.JWT.ExpiresTime, "7d");
  EXPECT_EQ(s.System.Addr, 0);
}

// Decoding writes only the keys the document holds. Every other field keeps the value it had
// before.
TEST(ConfigRecord, DecodingOverARecordKeepsWhatTheFileDoesNotHold) {
  Server s;
  s.AutoCode.Root = "/start/parent";
  s.System.Env = "old";
  ASSERT_TRUE(record::FromYaml(YAML::Load("system:\n  env: new\n"), s).ok());
  EXPECT_EQ(s.System.Env, "new");
  EXPECT_EQ(s.AutoCode.Root, "/start/parent");
  ASSERT_TRUE(record::FromYaml(YAML::Load("autocode:\n  root: /elsewhere\n"), s).ok());
  EXPECT_EQ(s.AutoCode.Root, "/elsewhere");
}

// Not every key is kebab-case: timer uses tableName and with_seconds. with_seconds is written even
// though it is unset.
TEST(ConfigRecord, JsonFormUsesTheSameKeys) {
  Server s;
  s.System.RouterPrefix = "/api";
  s.Timer.Detail.push_back({"sys_operation_records", "created_at", "2160h"});
  auto j = record::ToJson(s);
  EXPECT_EQ(j["system"]["router-prefix"], "/api");
  EXPECT_EQ(j["timer"]["detail"][0]["tableName"], "sys_operation_records");
  EXPECT_TRUE(j["timer"].contains("with_seconds"));
  Server back;
  ASSERT_TRUE(record::FromJson(j, back).ok());
  EXPECT_EQ(back.Timer.Detail.at(0).Interval, "2160h");
  EXPECT_EQ(back.System.RouterPrefix, "/api");
}

}  // namespace
}  // namespace kvz::config
