#pragma once
// The per-request context handed to every handler and middleware. It holds
// the decoded request, the reply being built, the route's parameters and
// the values middlewares leave for later handlers. Nothing here knows about
// the network library underneath.
#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kvz::http {

class Context;
using HandlerFunc = std::function<void(Context&)>;
using HandlersChain = std::vector<HandlerFunc>;

// A handler that never waits on anything (no disk, database, Redis,
// program, network or lock held by slow work): a route whose whole chain
// is made of such handlers runs on the connection's I/O thread, every
// other route on the worker pool. A handler that may wait for some
// requests names them: blocks(c) true sends that request to the pool.
// Unmarked handlers count as blocking, so a forgotten mark costs speed,
// never a stalled I/O thread.
//
// A handler may also name the part of its work that needs the request
// header alone (header_check, which never blocks): returning false, it
// has written its refusal and stopped the chain. Before the server reads a
// body larger than its default limit (an upload, say), it runs the chain up
// to the last such handler, each with its header_check in its place, and a
// refused request is answered and its connection closed without the body
// ever being read. The handlers themselves still run in full once the
// body is in.
struct NonBlockingHandler {
  HandlerFunc fn;
  bool (*blocks)(const Context&) = nullptr;
  bool (*header_check)(Context&) = nullptr;
  void operator()(Context& c) const { fn(c); }
};
inline HandlerFunc NonBlocking(HandlerFunc fn, bool (*blocks)(const Context&) = nullptr,
                               bool (*header_check)(Context&) = nullptr) {
  return NonBlockingHandler{std::move(fn), blocks, header_check};
}

struct HeaderField {
  std::string name;
  std::string value;
};

// Case-insensitive lookup helpers over a header list.
const std::string* FindHeader(const std::vector<HeaderField>& h, std::string_view name);

struct Request {
  std::string method;     // as sent, e.g. "GET"
  std::string target;     // the raw request target
  std::string path;       // the percent-decoded path, routes match on it
  std::string raw_query;  // the text after '?', not decoded
  int version = 11;       // 10 or 11
  std::vector<HeaderField> headers;
  std::string body;
  std::string remote_ip;  // the socket peer's address
  uint16_t remote_port = 0;

  std::string Header(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::vector<HeaderField> headers;
  std::string body;
  // When set, the body is this file, streamed by the server.
  std::string file;
  uint64_t file_size = 0;

  void SetHeader(std::string name, std::string value);  // replaces
  void AddHeader(std::string name, std::string value);
  std::string Header(std::string_view name) const;
};

class Context {
 public:
  Context() = default;
  explicit Context(Request req) : req_(std::move(req)) {}
  Context(const Context&) = delete;
  Context& operator=(const Context&) = delete;

  Request& Req() { return req_; }
  const Request& Req() const { return req_; }
  Response& Resp() { return resp_; }
  const Response& Resp() const { return resp_; }

  // Runs the rest of the chain from inside a middleware.
  void Next();
  // Stops the chain after the current handler.
  void Abort();
  void AbortWithStatus(int code);
  bool IsAborted() const;

  // The route's pattern, e.g. "/api/user/:id" (empty when nothing matched).
  const std::string& FullPath() const { return full_path_; }
  std::string Param(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& Params() const { return params_; }

  const std::string& Method() const { return req_.method; }
  const std::string& Path() const { return req_.path; }
  std::string GetHeader(std::string_view name) const { return req_.Header(name); }
  const std::string& Body() const { return req_.body; }
  // The client address is the socket peer (behind a proxy: the proxy).
  const std::string& ClientIP() const { return req_.remote_ip; }

  // Query string values, decoded; repeated keys keep their order.
  std::string Query(std::string_view key) const;
  std::optional<std::string> GetQuery(std::string_view key) const;
  std::vector<std::string> QueryArray(std::string_view key) const;
  const std::vector<std::pair<std::string, std::string>>& QueryPairs() const;

  // Values shared along the chain (safe to use from other threads).
  void Set(std::string key, std::any value);
  std::optional<std::any> Get(std::string_view key) const;
  template <class T>
  std::optional<T> GetAs(std::string_view key) const {
    auto v = Get(key);
    if (!v) return std::nullopt;
    if (auto* p = std::any_cast<T>(&*v)) return *p;
    return std::nullopt;
  }

  // Replies. Each replaces the body written before it.
  void Status(int code);
  void Header(std::string name, std::string value);
  void Data(int status, std::string_view content_type, std::string body);
  void String(int status, std::string body);    // text/plain; charset=utf-8
  void JSONText(int status, std::string json);  // application/json; charset=utf-8
  // Sends a file with a content type chosen by its extension; 404 when it is
  // missing or not a regular file.
  void File(const std::string& path);
  // Like File, offering the file for download under the given name.
  void FileAttachment(const std::string& path, const std::string& name);

  // Errors attached while the request was handled. Private errors are
  // for the server's own records (logs, operation records, error mails).
  void AddError(std::string text, bool is_private = true);
  // The private errors, one "Error #NN: text" line each, each ending in a
  // line break.
  std::string PrivateErrorsText() const;

  int StatusCode() const { return resp_.status; }
  bool Written() const { return written_; }
  const std::string& ResponseBody() const { return resp_.body; }

  // Makes the context ready for the next request of a connection; the
  // buffers it keeps save their allocations.
  void Reset();
  // Forgets the reply, the chain's state and the shared values, keeping
  // the request (after the header check, before the whole chain runs).
  void ResetReply();

  // True once a header check admitted the request: the handlers that ran
  // before it run again with the whole request, so a handler that wraps
  // the chain (the request log) leaves no trace of that first pass.
  bool HeaderCheckPassed() const { return header_check_passed_; }
  void SetHeaderCheckPassed() { header_check_passed_ = true; }

  // Used by the engine.
  void SetRoute(const HandlersChain* chain, std::string full_path,
                std::vector<std::pair<std::string, std::string>> params);
  void Run();

 private:
  Request req_;
  Response resp_;
  bool written_ = false;
  bool header_check_passed_ = false;
  const HandlersChain* chain_ = nullptr;
  size_t index_ = 0;
  bool aborted_ = false;
  std::string full_path_;
  std::vector<std::pair<std::string, std::string>> params_;
  mutable std::mutex keys_mu_;
  std::map<std::string, std::any, std::less<>> keys_;
  mutable std::optional<std::vector<std::pair<std::string, std::string>>> query_;
  struct AttachedError { std::string text; bool is_private; };
  std::vector<AttachedError> errors_;
};

// Percent-decoding; '+' stays '+' (paths) unless form is set (queries).
std::string UnescapeURL(std::string_view s, bool form);
std::vector<std::pair<std::string, std::string>> ParseQueryPairs(std::string_view raw);
std::string ContentTypeByExtension(std::string_view path);

}  // namespace kvz::http
