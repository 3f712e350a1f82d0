#pragma once
// The S3 client of the AwsS3 provider: signature version 4 over plain
// HTTP requests, open for tests.
#include <cstdint>
#include <string>
#include <vector>

#include "config/oss.h"
#include "utils/upload/cloud_http.h"

namespace kvz::upload::s3 {

// The client configuration newSession builds.
struct Session {
  std::string region;
  std::string scheme;  // "https", or "http" with disable-ssl
  std::string host;    // endpoint host[:port]
  bool path_style = false;
  std::string access_key_id;
  std::string secret_access_key;
};

Session NewSession(const config::AwsS3& c);

// The address of an object ("/" + key is the path below the bucket).
std::string ObjectUrl(const Session& s, const std::string& bucket, const std::string& key,
                      const std::string& query = {});

// Signs a request in place (adds host, x-amz-date, x-amz-content-sha256
// and Authorization). payload_hash is the body's SHA-256 in hex, or
// "UNSIGNED-PAYLOAD" for a streamed body.
void Sign(const Session& s, cloud::Request& req, const std::string& payload_hash, int64_t unix_seconds);

// Parts of this size go up one request each; a body no larger is one PUT.
inline constexpr int64_t kPartSize = 5 * 1024 * 1024;

}  // namespace kvz::upload::s3
