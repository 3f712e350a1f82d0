#pragma once
// Storage providers: local disk and five object stores, chosen by
// system.oss-type. Providers keep no state: every operation reads the live
// configuration, builds its own client, uses it once and drops it, so a
// changed configuration takes effect at the next call. Key pairs and
// secrets go into request signatures only, never into a log entry, an
// error text or a reply.
#include <string>
#include <utility>

#include "utils/error.h"
#include "utils/upload/multipart.h"

namespace kvz::upload {

// What an upload answers: the address to fetch the file from and the key
// to remove it by.
struct Stored {
  std::string url;
  std::string key;
};

class OSS {
 public:
  virtual ~OSS() = default;
  virtual Status DeleteFile(const std::string& key) const = 0;
  virtual Result<Stored> UploadFile(const FileHeader& file) const = 0;
};

class Local : public OSS {
 public:
  Status DeleteFile(const std::string& key) const override;
  Result<Stored> UploadFile(const FileHeader& file) const override;
};

class Qiniu : public OSS {
 public:
  Status DeleteFile(const std::string& key) const override;
  Result<Stored> UploadFile(const FileHeader& file) const override;
};

class AliyunOSS : public OSS {
 public:
  Status DeleteFile(const std::string& key) const override;
  Result<Stored> UploadFile(const FileHeader& file) const override;
};

class TencentCOS : public OSS {
 public:
  Status DeleteFile(const std::string& key) const override;
  Result<Stored> UploadFile(const FileHeader& file) const override;
};

class AwsS3 : public OSS {
 public:
  Status DeleteFile(const std::string& key) const override;
  Result<Stored> UploadFile(const FileHeader& file) const override;
};

class Obs : public OSS {
 public:
  Status DeleteFile(const std::string& key) const override;
  Result<Stored> UploadFile(const FileHeader& file) const override;
};

// The Huawei OBS provider the selector hands out.
extern const Obs HuaWeiObs;

// The provider of the current system.oss-type (exact match; anything else,
// the empty text included, is Local). The providers are stateless values
// that live as long as the process.
const OSS& NewOss();
// The provider for a given type text.
const OSS& OssFor(const std::string& oss_type);

// Local: the stored name of a file name at a given time
// ("<md5 of stem>_<YYYYMMDDhhmmss><ext>").
std::string LocalStoredName(const std::string& file_name, int64_t unix_seconds);

// Whether a key names a file directly inside the store directory (no
// separator, not "." or "..", no NUL).
bool SafeStoreKey(const std::string& key);

}  // namespace kvz::upload
