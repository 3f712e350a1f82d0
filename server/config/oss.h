/*
 * Holds the configuration records of the storage providers: one for the local disk and five for
 * object stores, each only texts and switches with no behaviour of its own. system.oss-type
 * selects which provider keeps uploads; the KVZ_RECORD blocks after the namespace bind every
 * member of each record to the key it is read under in its section.
 */
#pragma once
// Sections of the storage providers: local disk and the five object stores.
#include <string>

#include "utils/record/record.h"

namespace kvz::config {

struct Local {
  std::string Path;       // URL prefix of stored files
  std::string StorePath;  // directory of stored files; also the URL path of that tree
};

// Two switches, UseHTTPS and UseCdnDomains, start false; every other member is a text that starts
// empty.
struct Qiniu {
  std::string Zone;
  std::string Bucket;
  std::string ImgPath;
  bool UseHTTPS = false;
  std::string AccessKey;
  std::string SecretKey;
  bool UseCdnDomains = false;
};

// Every member is a text; its key pair is AccessKeyId and AccessKeySecret, read as access-key-id
// and access-key-secret, unlike the access-key and secret-key pair of Qiniu and HuaWeiObs.
struct AliyunOSS {
  std::string Endpoint;
  std::string AccessKeyId;
  std::string AccessKeySecret;
  std::string BucketName;
  std::string BucketUrl;
  std::string BasePath;
};

// Its Path is read under the key path, the same key Local uses, but within its own section.
struct HuaWeiObs {
  std::string Path;
  std::string Bucket;
  std::string Endpoint;
  std::string AccessKey;
  std::string SecretKey;
};

// Shares six member names and keys with AwsS3 (bucket, region, secret-id, secret-key, base-url,
// path-prefix); AwsS3 adds an endpoint and two switches.
struct TencentCOS {
  std::string Bucket;
  std::string Region;
  std::string SecretID;
  std::string SecretKey;
  std::string BaseURL;
  std::string PathPrefix;
};

// S3ForcePathStyle and DisableSSL both start false.
struct AwsS3 {
  std::string Bucket;
  std::string Region;
  std::string Endpoint;
  bool S3ForcePathStyle = false;
  bool DisableSSL = false;
  std::string SecretID;
  std::string SecretKey;
  std::string BaseURL;
  std::string PathPrefix;
};

}  // namespace kvz::config

// Keys are the member names in lower case with a hyphen between words; a new member needs its own
// KVZ_FIELD line in its record to get a key.
KVZ_RECORD(kvz::config::Local,
           KVZ_FIELD(kvz::config::Local, Path).key("path"),
           KVZ_FIELD(kvz::config::Local, StorePath).key("store-path"));

KVZ_RECORD(kvz::config::Qiniu,
           KVZ_FIELD(kvz::config::Qiniu, Zone).key("zone"),
           KVZ_FIELD(kvz::config::Qiniu, Bucket).key("bucket"),
           KVZ_FIELD(kvz::config::Qiniu, ImgPath).key("img-path"),
           KVZ_FIELD(kvz::config::Qiniu, UseHTTPS).key("use-https"),
           KVZ_FIELD(kvz::config::Qiniu, AccessKey).key("access-key"),
           KVZ_FIELD(kvz::config::Qiniu, SecretKey).key("secret-key"),
           KVZ_FIELD(kvz::config::Qiniu, UseCdnDomains).key("use-cdn-domains"));

KVZ_RECORD(kvz::config::AliyunOSS,
           KVZ_FIELD(kvz::config::AliyunOSS, Endpoint).key("endpoint"),
           KVZ_FIELD(kvz::config::AliyunOSS, AccessKeyId).key("access-key-id"),
           KVZ_FIELD(kvz::config::AliyunOSS, AccessKeySecret).key("access-key-secret"),
           KVZ_FIELD(kvz::config::AliyunOSS, BucketName).key("bucket-name"),
           KVZ_FIELD(kvz::config::AliyunOSS, BucketUrl).key("bucket-url"),
           KVZ_FIELD(kvz::config::AliyunOSS, BasePath).key("base-path"));

KVZ_RECORD(kvz::config::HuaWeiObs,
           KVZ_FIELD(kvz::config::HuaWeiObs, Path).key("path"),
           KVZ_FIELD(kvz::config::HuaWeiObs, Bucket).key("bucket"),
           KVZ_FIELD(kvz::config::HuaWeiObs, Endpoint).key("endpoint"),
           KVZ_FIELD(kvz::config::HuaWeiObs, AccessKey).key("access-key"),
           KVZ_FIELD(kvz::config::HuaWeiObs, SecretKey).key("secret-key"));

KVZ_RECORD(kvz::config::TencentCOS,
           KVZ_FIELD(kvz::config::TencentCOS, Bucket).key("bucket"),
           KVZ_FIELD(kvz::config::TencentCOS, Region).key("region"),
           KVZ_FIELD(kvz::config::TencentCOS, SecretID).key("secret-id"),
           KVZ_FIELD(kvz::config::TencentCOS, SecretKey).key("secret-key"),
           KVZ_FIELD(kvz::config::TencentCOS, BaseURL).key("base-url"),
           KVZ_FIELD(kvz::config::TencentCOS, PathPrefix).key("path-prefix"));

KVZ_RECORD(kvz::config::AwsS3,
           KVZ_FIELD(kvz::config::AwsS3, Bucket).key("bucket"),
           KVZ_FIELD(kvz::config::AwsS3, Region).key("region"),
           KVZ_FIELD(kvz::config::AwsS3, Endpoint).key("endpoint"),
           KVZ_FIELD(kvz::config::AwsS3, S3ForcePathStyle).key("s3-force-path-style"),
           KVZ_FIELD(kvz::config::AwsS3, DisableSSL).key("disable-ssl"),
           KVZ_FIELD(kvz::config::AwsS3, SecretID).key("secret-id"),
           KVZ_FIELD(kvz::config::AwsS3, SecretKey).key("secret-key"),
           KVZ_FIELD(kvz::config::AwsS3, BaseURL).key("base-url"),
           KVZ_FIELD(kvz::config::AwsS3, PathPrefix).key("path-prefix"));
