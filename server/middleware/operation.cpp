/*
 * Builds the operation-record middleware. Before the handler runs, it gathers the request: a GET's
 * query turned into a JSON body by QueryAsJsonBody, or else the raw body. Secrets in that body are
 * masked, and a multipart upload is cut to kOperationCutLength. The user comes from the token's
 * claims, or else from the x-user-id header. After c.Next() it adds latency, errors, status and
 * the masked reply, cutting the reply when IsDownloadResponse sees a download. It then hands the
 * record to the given store or to the operation-record service, and logs a failure.
 */
#include "middleware/operation.h"

#include <chrono>
#include <cstdlib>
#include <fstream>

#include <nlohmann/json.hpp>

#include "core/http/context.h"
#include "global/log.h"
#include "service/system/sys_operation_record.h"
#include "utils/claims.h"
#include "utils/mask.h"
#include "utils/record/form.h"
#include "utils/record/json.h"

namespace kvz::middleware {
namespace {

// Query-component unescaping; an invalid escape makes the whole text empty.
std::string QueryUnescape(std::string_view s) {
  bool valid = true;
  std::string out = record::QueryUnescape(s, &valid);
  return valid ? out : std::string();
}

std::vector<std::string_view> Split(std::string_view s, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  while (true) {
    auto p = s.find(sep, start);
    // Every separator ends a piece, so "a&&b" gives three pieces and an empty text gives one empty
    // piece. QueryAsJsonBody relies on the count: "y=1=2" splits into three parts and is dropped.
    out.push_back(s.substr(start, p == std::string_view::npos ? std::string_view::npos : p - start));
    if (p == std::string_view::npos) break;
    start = p + 1;
  }
  return out;
}

bool Contains(const std::string& hay, std::string_view needle) { return hay.find(needle) != std::string::npos; }

uint64_t HeaderUserId(const http::Context& c) {
  std::string h = c.GetHeader("x-user-id");
  // Only a whole non-negative decimal number counts. "oops", "7x" or an out-of-range value give 0,
  // the same as no user.
  if (h.empty()) return 0;
  char* end = nullptr;
  errno = 0;
  long long v = std::strtoll(h.c_str(), &end, 10);
  if (errno != 0 || end != h.c_str() + h.size() || v < 0) return 0;
  return static_cast<uint64_t>(v);
}

std::string ResponseBody(const http::Context& c, bool download) {
  const auto& resp = c.Resp();
  // A reply built in memory is returned whole; only a file reply is read from disk.
  if (resp.file.empty()) return resp.body;
  // A file reply is streamed by the server; read what it sends.
  std::ifstream in(resp.file, std::ios::binary);
  if (!in) return {};
  std::string out;
  if (download) {
    // One byte past the cut is read so the caller's size check sees the reply is longer and cuts
    // it, without ever reading a large download whole.
    out.resize(kOperationCutLength + 1);
    in.read(out.data(), static_cast<std::streamsize>(out.size()));
    out.resize(static_cast<size_t>(in.gcount()));
  } else {
    out.assign(std::istreambuf_iterator<char>(in), {});
  }
  return out;
}

}  // namespace

std::string QueryAsJsonBody(std::string_view raw_query) {
  std::map<std::string, std::string> m;
  std::string q = QueryUnescape(raw_query);
  if (!q.empty()) {
    for (auto piece : Split(q, '&')) {
      auto kv = Split(piece, '=');
      if (kv.size() == 2) m[std::string(kv[0])] = std::string(kv[1]);
    }
  }
  return record::Marshal(m);
}

bool IsDownloadResponse(const http::Response& r) {
  return Contains(r.Header("Pragma"), "public") || Contains(r.Header("Expires"), "0") ||
         Contains(r.Header("Cache-Control"), "must-revalidate, post-check=0, pre-check=0") ||
         Contains(r.Header("Content-Type"), "application/force-download") ||
         Contains(r.Header("Content-Type"), "application/octet-stream") ||
         Contains(r.Header("Content-Type"), "application/vnd.ms-excel") ||
         Contains(r.Header("Content-Type"), "application/download") ||
         Contains(r.Header("Content-Disposition"), "attachment") ||
         Contains(r.Header("Content-Transfer-Encoding"), "binary");
}

http::HandlerFunc OperationRecord(OperationStore store) {
  return [store](http::Context& c) {
    std::string query_body;
    // query_body must outlive the view made on the next line, which points into it for a GET.
    if (c.Method() == "GET") query_body = QueryAsJsonBody(c.Req().raw_query);
    std::string_view body = c.Method() == "GET" ? std::string_view(query_body) : std::string_view(c.Body());
    bool multipart = Contains(c.GetHeader("Content-Type"), "multipart/form-data");

    uint64_t user_id = 0;
    if (auto claims = utils::GetClaims(c); claims.ok()) user_id = claims->ID;
    // A claim ID of 0 counts as no user, so the header is tried next.
    if (user_id == 0) user_id = HeaderUserId(c);

    model::system::SysOperationRecord rec;
    rec.Ip = c.ClientIP();
    rec.Method = c.Method();
    rec.Path = c.Path();
    rec.Agent = c.GetHeader("User-Agent");
    rec.UserID = static_cast<int64_t>(user_id);
    // Secrets are masked before anything is cut, so no cut can expose one.
    // A multipart body that starts with its boundary is no JSON text, so
    // masking leaves it as it is: only the part that is kept is copied
    // (an upload is not held twice more while it is stored).
    if (multipart && body.size() > kOperationCutLength && body.starts_with("--")) {
      rec.Body = std::string(body.substr(0, kOperationCutLength));
    } else {
      rec.Body = utils::MaskSecrets(body);
      if (multipart && rec.Body.size() > kOperationCutLength) rec.Body.resize(kOperationCutLength);
    }

    auto start = std::chrono::steady_clock::now();
    // The latency covers only what runs after this middleware, not its own masking.
    c.Next();
    rec.Latency = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    rec.ErrorMessage = c.PrivateErrorsText();
    rec.Status = c.StatusCode();
    bool download = IsDownloadResponse(c.Resp());
    rec.Resp = utils::MaskSecrets(ResponseBody(c, download));
    // Only a download is cut; a large JSON reply is stored whole.
    if (download && rec.Resp.size() > kOperationCutLength) rec.Resp.resize(kOperationCutLength);

    // rec is moved into the store and not used afterwards.
    auto st = store ? store(std::move(rec))
                    : service::system::OperationRecordServiceApp().CreateSysOperationRecord(std::move(rec));
    if (!st.ok()) global::KVZ_LOG().Error("create operation record error:", {global::Err(st.error())});
  };
}

}  // namespace kvz::middleware
