#pragma once
// Server: the whole configuration record, one section per top-level key of
// the configuration file, in the order the file is written back. The same
// keys serve the YAML file and the JSON of the system-configuration routes.
// Nothing here supplies a default: an absent key reads as empty, 0 or false.
#include <vector>

#include "config/auto_code.h"
#include "config/captcha.h"
#include "config/cors.h"
#include "config/email.h"
#include "config/excel.h"
#include "config/gorm.h"
#include "config/jwt.h"
#include "config/oss.h"
#include "config/redis.h"
#include "config/system.h"
#include "config/timer.h"
#include "config/zap.h"
#include "utils/record/record.h"

namespace kvz::config {

struct Server {
  config::JWT JWT;
  config::Zap Zap;
  config::Redis Redis;
  config::Email Email;
  config::System System;
  config::Captcha Captcha;
  config::Autocode AutoCode;
  config::Mysql Mysql;
  config::Mssql Mssql;
  config::Pgsql Pgsql;
  config::Oracle Oracle;
  config::Sqlite Sqlite;
  std::vector<config::SpecializedDB> DBList;
  config::Local Local;
  config::Qiniu Qiniu;
  config::AliyunOSS AliyunOSS;
  config::HuaWeiObs HuaWeiObs;
  config::TencentCOS TencentCOS;
  config::AwsS3 AwsS3;
  config::Excel Excel;
  config::Timer Timer;
  config::CORS Cors;
};

}  // namespace kvz::config

KVZ_RECORD(kvz::config::Server,
           KVZ_FIELD(kvz::config::Server, JWT).key("jwt"),
           KVZ_FIELD(kvz::config::Server, Zap).key("zap"),
           KVZ_FIELD(kvz::config::Server, Redis).key("redis"),
           KVZ_FIELD(kvz::config::Server, Email).key("email"),
           KVZ_FIELD(kvz::config::Server, System).key("system"),
           KVZ_FIELD(kvz::config::Server, Captcha).key("captcha"),
           KVZ_FIELD(kvz::config::Server, AutoCode).key("autocode"),
           KVZ_FIELD(kvz::config::Server, Mysql).key("mysql"),
           KVZ_FIELD(kvz::config::Server, Mssql).key("mssql"),
           KVZ_FIELD(kvz::config::Server, Pgsql).key("pgsql"),
           KVZ_FIELD(kvz::config::Server, Oracle).key("oracle"),
           KVZ_FIELD(kvz::config::Server, Sqlite).key("sqlite"),
           KVZ_FIELD(kvz::config::Server, DBList).key("db-list"),
           KVZ_FIELD(kvz::config::Server, Local).key("local"),
           KVZ_FIELD(kvz::config::Server, Qiniu).key("qiniu"),
           KVZ_FIELD(kvz::config::Server, AliyunOSS).key("aliyun-oss"),
           KVZ_FIELD(kvz::config::Server, HuaWeiObs).key("hua-wei-obs"),
           KVZ_FIELD(kvz::config::Server, TencentCOS).key("tencent-cos"),
           KVZ_FIELD(kvz::config::Server, AwsS3).key("aws-s3"),
           KVZ_FIELD(kvz::config::Server, Excel).key("excel"),
           KVZ_FIELD(kvz::config::Server, Timer).key("timer"),
           KVZ_FIELD(kvz::config::Server, Cors).key("cors"));
