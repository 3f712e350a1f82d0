/*
 * Implements the request context that every handler shares. It covers case-insensitive header
 * lookup, the cursor that walks a handler chain, lazily parsed query values, the reply writers and
 * the errors attached along the way. Run and Next share one index: a middleware that calls Next
 * runs the rest of the chain from inside itself, and when it returns, the outer loop finds the
 * index already at the end. Abort moves the index far past any chain so both loops stop. Reset and
 * ResetReply return the context to a blank state between requests, shrinking only buffers that
 * grew beyond 64 KiB.
 */
#include "core/http/context.h"

#include <cstdio>

#include <sys/stat.h>

#include <cctype>
#include <limits>

namespace kvz::http {

namespace {

// Uses ASCII case folding through tolower on unsigned char, so a byte above 127 never goes through
// a negative argument; strings of different lengths are unequal at once.
bool IEquals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

// The -1 for a non-hex character lets UnescapeURL keep a malformed escape as literal text.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The chain index after an abort: past any chain a route can have.
constexpr size_t kAbortIndex = std::numeric_limits<size_t>::max() / 2;

}  // namespace

// Returns the first match in list order, or nullptr; the pointer stays valid only while the vector
// is not changed.
const std::string* FindHeader(const std::vector<HeaderField>& h, std::string_view name) {
  for (const auto& f : h)
    if (IEquals(f.name, name)) return &f.value;
  return nullptr;
}

// An absent header and a header with an empty value both give an empty string.
std::string Request::Header(std::string_view name) const {
  const std::string* v = FindHeader(headers, name);
  return v ? *v : std::string();
}

// Only the first header with a matching name is replaced; later ones with the same name, such as
// those added by AddHeader, stay.
void Response::SetHeader(std::string name, std::string value) {
  for (auto& f : headers)
    if (IEquals(f.name, name)) {
      f.value = std::move(value);
      return;
    }
  headers.push_back({std::move(name), std::move(value)});
}

// Appends without searching, so a repeated header such as Set-Cookie goes out once per call.
void Response::AddHeader(std::string name, std::string value) {
  headers.push_back({std::move(name), std::move(value)});
}

std::string Response::Header(std::string_view name) const {
  const std::string* v = FindHeader(headers, name);
  return v ? *v : std::string();
}

namespace {

// Swapping with a fresh string frees the allocation, while clear() would keep the capacity;
// buffers of 64 KiB or less keep theirs for the next request.
void ClearKeepingSmall(std::string& s) {
  // A large body of one request is not kept alive with the connection.
  if (s.capacity() > 64 * 1024) std::string().swap(s);
  else s.clear();
}

}  // namespace

// Version goes back to 11, the same default as a fresh Request.
void Context::Reset() {
  req_.method.clear();
  req_.target.clear();
  req_.path.clear();
  req_.raw_query.clear();
  req_.version = 11;
  req_.headers.clear();
  ClearKeepingSmall(req_.body);
  req_.remote_ip.clear();
  req_.remote_port = 0;
  ResetReply();
}

// Also drops the chain, the shared values, the cached query and the errors, so a chain that runs
// after the header gate starts as if nothing had run.
void Context::ResetReply() {
  resp_.status = 200;
  resp_.headers.clear();
  ClearKeepingSmall(resp_.body);
  resp_.file.clear();
  resp_.file_size = 0;
  written_ = false;
  header_check_passed_ = false;
  chain_ = nullptr;
  index_ = 0;
  aborted_ = false;
  full_path_.clear();
  params_.clear();
  keys_.clear();
  query_.reset();
  errors_.clear();
}

void Context::SetRoute(const HandlersChain* chain, std::string full_path,
                       std::vector<std::pair<std::string, std::string>> params) {
  chain_ = chain;
  full_path_ = std::move(full_path);
  params_ = std::move(params);
}

// Resets the cursor, so a context that already ran the header gate can run the full chain. Index
// is advanced before each call: with the chain [Logger, Recovery, H], Logger's Next runs Recovery
// at index 1, Recovery's Next runs H at index 2, the index reaches 3, and every loop then stops,
// so H runs once.
void Context::Run() {
  index_ = 0;
  aborted_ = false;
  if (!chain_) return;
  while (!aborted_ && index_ < chain_->size()) {
    size_t i = index_++;
    (*chain_)[i](*this);
  }
}

// Unlike Run, Next does not reset the index; it continues from the handler after the caller.
void Context::Next() {
  if (!chain_) return;
  while (!aborted_ && index_ < chain_->size()) {
    size_t i = index_++;
    (*chain_)[i](*this);
  }
}

// Both loops test aborted_ first; the index is also moved past any chain size.
void Context::Abort() {
  aborted_ = true;
  index_ = kAbortIndex;
}

// Marks the reply as written even though the body is left as it was, so the status alone is the
// answer.
void Context::AbortWithStatus(int code) {
  Status(code);
  written_ = true;
  Abort();
}

bool Context::IsAborted() const { return aborted_; }

// Returns the first parameter with that key; an absent key and an empty value look the same.
std::string Context::Param(std::string_view key) const {
  for (const auto& [k, v] : params_)
    if (k == key) return v;
  return {};
}

// Parsed on the first call and cached in the mutable query_ until ResetReply clears it.
const std::vector<std::pair<std::string, std::string>>& Context::QueryPairs() const {
  if (!query_) query_ = ParseQueryPairs(req_.raw_query);
  return *query_;
}

// The first occurrence wins: for "a=1&a=2", GetQuery("a") gives "1".
std::optional<std::string> Context::GetQuery(std::string_view key) const {
  for (const auto& [k, v] : QueryPairs())
    if (k == key) return v;
  return std::nullopt;
}

std::string Context::Query(std::string_view key) const { return GetQuery(key).value_or(""); }

// Every occurrence, in order: "a=1&a=2" gives {"1", "2"}.
std::vector<std::string> Context::QueryArray(std::string_view key) const {
  std::vector<std::string> out;
  for (const auto& [k, v] : QueryPairs())
    if (k == key) out.push_back(v);
  return out;
}

// A later Set with the same key replaces the earlier value.
void Context::Set(std::string key, std::any value) {
  std::lock_guard<std::mutex> g(keys_mu_);
  keys_.insert_or_assign(std::move(key), std::move(value));
}

// Returns a copy of the stored std::any, taken under the lock.
std::optional<std::any> Context::Get(std::string_view key) const {
  std::lock_guard<std::mutex> g(keys_mu_);
  auto it = keys_.find(key);
  if (it == keys_.end()) return std::nullopt;
  return it->second;
}

void Context::Status(int code) { resp_.status = code; }

// An empty value removes every header with that name, compared case-insensitively; any other value
// replaces the first one or appends.
void Context::Header(std::string name, std::string value) {
  if (value.empty()) {
    std::erase_if(resp_.headers, [&](const HeaderField& f) { return IEquals(f.name, name); });
    return;
  }
  resp_.SetHeader(std::move(name), std::move(value));
}

// An empty content_type leaves any Content-Type already set. Clearing file makes this body win
// over an earlier File call.
void Context::Data(int status, std::string_view content_type, std::string body) {
  resp_.status = status;
  if (!content_type.empty()) resp_.SetHeader("Content-Type", std::string(content_type));
  resp_.body = std::move(body);
  resp_.file.clear();
  written_ = true;
}

void Context::String(int status, std::string body) {
  Data(status, "text/plain; charset=utf-8", std::move(body));
}

void Context::JSONText(int status, std::string json) {
  Data(status, "application/json; charset=utf-8", std::move(json));
}

// A failed stat or anything that is not a regular file, such as a directory, gets the plain-text
// 404. A Content-Type already set by a handler is kept. The size is the one stat saw at this
// moment.
void Context::File(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    String(404, "404 page not found");
    return;
  }
  resp_.status = 200;
  if (resp_.Header("Content-Type").empty()) resp_.SetHeader("Content-Type", ContentTypeByExtension(path));
  resp_.body.clear();
  resp_.file = path;
  resp_.file_size = static_cast<uint64_t>(st.st_size);
  written_ = true;
}

// Backslash-escapes quotes and backslashes and drops CR and LF, so the name stays inside one
// quoted header value: a"b followed by CRLF becomes a\"b.
void Context::FileAttachment(const std::string& path, const std::string& name) {
  std::string quoted;
  for (char ch : name) {
    if (ch == '"' || ch == '\\') quoted += '\\';
    if (ch == '\r' || ch == '\n') continue;
    quoted += ch;
  }
  resp_.SetHeader("Content-Disposition", "attachment; filename=\"" + quoted + "\"");
  File(path);
}

// For example, "%41+b" with form set becomes "A b". A '%' that is not followed by two hex digits,
// such as a trailing "%4", is copied as it is.
std::string UnescapeURL(std::string_view s, bool form) {
  std::string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size(); ++i) {
    char ch = s[i];
    if (ch == '%' && i + 2 < s.size()) {
      int hi = HexValue(s[i + 1]);
      int lo = HexValue(s[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
        continue;
      }
    }
    if (form && ch == '+') ch = ' ';
    out += ch;
  }
  return out;
}

// For "a=1&&b&c=%20", this gives (a,"1"), (b,""), (c," "): empty parts are skipped, a key without
// '=' gets an empty value, and keys are decoded like values.
std::vector<std::pair<std::string, std::string>> ParseQueryPairs(std::string_view raw) {
  std::vector<std::pair<std::string, std::string>> out;
  while (!raw.empty()) {
    size_t amp = raw.find('&');
    std::string_view part = raw.substr(0, amp);
    raw = amp == std::string_view::npos ? std::string_view() : raw.substr(amp + 1);
    if (part.empty()) continue;
    size_t eq = part.find('=');
    std::string_view k = part.substr(0, eq);
    std::string_view v = eq == std::string_view::npos ? std::string_view() : part.substr(eq + 1);
    out.emplace_back(UnescapeURL(k, true), UnescapeURL(v, true));
  }
  return out;
}

// A dot before the last slash belongs to a directory name, so "/a.b/c" is octet-stream. Only the
// text after the last dot counts, lowercased: "x.tar.GZ" gives application/gzip.
std::string ContentTypeByExtension(std::string_view path) {
  size_t slash = path.rfind('/');
  size_t dot = path.rfind('.');
  if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash))
    return "application/octet-stream";
  std::string ext;
  for (char ch : path.substr(dot + 1)) ext += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  static const std::pair<const char*, const char*> kTypes[] = {
      {"html", "text/html; charset=utf-8"}, {"htm", "text/html; charset=utf-8"},
      {"css", "text/css; charset=utf-8"}, {"js", "text/javascript; charset=utf-8"},
      {"mjs", "text/javascript; charset=utf-8"}, {"json", "application/json"},
      {"map", "application/json"}, {"txt", "text/plain; charset=utf-8"},
      {"xml", "text/xml; charset=utf-8"}, {"svg", "image/svg+xml"}, {"png", "image/png"},
      {"jpg", "image/jpeg"}, {"jpeg", "image/jpeg"}, {"gif", "image/gif"},
      {"webp", "image/webp"}, {"ico", "image/vnd.microsoft.icon"}, {"pdf", "application/pdf"},
      {"zip", "application/zip"}, {"gz", "application/gzip"}, {"wasm", "application/wasm"},
      {"woff", "font/woff"}, {"woff2", "font/woff2"}, {"ttf", "font/ttf"},
      {"mp4", "video/mp4"}, {"mp3", "audio/mpeg"}, {"yaml", "text/yaml; charset=utf-8"},
      {"yml", "text/yaml; charset=utf-8"}, {"csv", "text/csv; charset=utf-8"},
      {"xlsx", "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"},
  };
  for (const auto& [e, t] : kTypes)
    if (ext == e) return t;
  return "application/octet-stream";
}

// Takes the same mutex as Set and Get.
void Context::AddError(std::string text, bool is_private) {
  std::lock_guard lk(keys_mu_);
  errors_.push_back({std::move(text), is_private});
}

// Only private errors are counted, so numbering runs 01, 02, … without gaps; %02d widens past 99,
// for example to "100".
std::string Context::PrivateErrorsText() const {
  std::lock_guard lk(keys_mu_);
  std::string out;
  int n = 0;
  for (const auto& e : errors_) {
    if (!e.is_private) continue;
    char num[16];
    std::snprintf(num, sizeof num, "%02d", ++n);
    out += "Error #" + std::string(num) + ": " + e.text + "\n";
  }
  return out;
}

}  // namespace kvz::http
