#pragma once
// A temporary SQLite database as KVZ_DB with the tables of the console's
// records, for the service and route tests.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstdlib>
#include <string>

#include "global/db.h"
#include "model/system/records.h"
#include "utils/orm/connect.h"

namespace kvz::service::system::testing {

class RecordsDb : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string t = "/tmp/kvz-records-XXXXXX";
    ASSERT_NE(::mkdtemp(t.data()), nullptr);
    dir_ = t;
    auto db = orm::OpenDsn(orm::Kind::Sqlite, dir_ + "/t.db", {});
    ASSERT_TRUE(db.ok()) << db.error().text();
    db_ = *db;
    auto st = db_.AutoMigrate<model::system::SysDictionary, model::system::SysDictionaryDetail,
                              model::system::SysOperationRecord, model::system::SysUser>();
    ASSERT_TRUE(st.ok()) << st.error().text();
    global::SetDB(db_);
  }
  void TearDown() override {
    global::SetDB({});
    db_.Close();
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }
  std::string dir_;
  orm::DB db_;
};

}  // namespace kvz::service::system::testing
