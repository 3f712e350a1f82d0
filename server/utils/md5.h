#pragma once
// MD5 digests of data and files, as lower-case hexadecimal text.
#include <string>
#include <string_view>

#include "utils/error.h"

namespace kvz::utils {

// The 32-character lower-case hexadecimal MD5 of the bytes.
std::string MD5V(std::string_view bytes);

// Whether MD5V of the bytes is exactly the given text (letter case counts).
bool CheckMd5(std::string_view bytes, std::string_view digest);

// A digest over bytes that arrive in pieces.
class Md5Stream {
 public:
  Md5Stream();
  ~Md5Stream();
  Md5Stream(const Md5Stream&) = delete;
  Md5Stream& operator=(const Md5Stream&) = delete;
  void Update(std::string_view bytes);
  // The lower-case hexadecimal digest of everything given so far; the
  // stream is spent afterwards.
  std::string HexDigest();

 private:
  void* ctx_;
};

// The digest of a file's content, read in pieces. Also prints the 16 digest
// bytes to standard output as one line of decimal numbers in square
// brackets ("[12 240 ...]"). An open or read error gives no digest.
Result<std::string> ComputerMd5(const std::string& path);

}  // namespace kvz::utils
