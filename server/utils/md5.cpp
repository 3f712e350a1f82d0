/*
 * Computes MD5 through OpenSSL's EVP interface. Md5Ctx owns one digest context, and MD5V,
 * Md5Stream and ComputerMd5 feed it bytes and turn its 16-byte result into lower-case hex.
 * Md5Stream keeps the context behind an opaque pointer, created in its constructor and freed in
 * its destructor.
 */
#include "utils/md5.h"

#include "utils/file_operations.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

#include <openssl/evp.h>

namespace kvz::utils {
namespace {

using Digest = unsigned char[16];

std::string Hex(const unsigned char* d, size_t n) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    // High nibble first: byte 0xA5 gives "a5".
    out += hex[d[i] >> 4];
    out += hex[d[i] & 15];
  }
  return out;
}

// An EVP context that frees itself.
struct Md5Ctx {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  Md5Ctx() { EVP_DigestInit_ex(ctx, EVP_md5(), nullptr); }
  ~Md5Ctx() { EVP_MD_CTX_free(ctx); }
  Md5Ctx(const Md5Ctx&) = delete;
  Md5Ctx& operator=(const Md5Ctx&) = delete;
  void Update(const void* p, size_t n) { EVP_DigestUpdate(ctx, p, n); }
  // Finalising ends the context's digest, which is why the header calls a stream spent after
  // HexDigest.
  void Final(Digest out) {
    unsigned int len = 0;
    EVP_DigestFinal_ex(ctx, out, &len);
  }
};

}  // namespace

std::string MD5V(std::string_view bytes) {
  Md5Ctx c;
  c.Update(bytes.data(), bytes.size());
  Digest d;
  c.Final(d);
  return Hex(d, sizeof d);
}

Md5Stream::Md5Stream() : ctx_(new Md5Ctx) {}
Md5Stream::~Md5Stream() { delete static_cast<Md5Ctx*>(ctx_); }
void Md5Stream::Update(std::string_view bytes) { static_cast<Md5Ctx*>(ctx_)->Update(bytes.data(), bytes.size()); }
std::string Md5Stream::HexDigest() {
  Digest d;
  static_cast<Md5Ctx*>(ctx_)->Final(d);
  return Hex(d, sizeof d);
}

bool CheckMd5(std::string_view bytes, std::string_view digest) { return MD5V(bytes) == digest; }

Result<std::string> ComputerMd5(const std::string& path) {
  Md5Ctx c;
  Status st = ReadChunks(path, [&](const char* p, size_t n) { c.Update(p, n); });
  // A read failure returns before anything is printed or digested.
  if (!st.ok()) return st.error();
  Digest d;
  c.Final(d);
  // The same 16 bytes in decimal, space-separated in brackets with a newline, flushed at once; the
  // hex digest is what is returned.
  std::string line = "[";
  for (size_t i = 0; i < sizeof d; ++i) {
    if (i) line += ' ';
    line += std::to_string(d[i]);
  }
  line += "]\n";
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fflush(stdout);
  return Hex(d, sizeof d);
}

}  // namespace kvz::utils
