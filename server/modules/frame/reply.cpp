#include "modules/frame/reply.h"

#include "utils/process.h"

namespace kvz::modules {

void ReplyEnvelope(http::Context& c, int code, const std::string& data_json, const std::string& msg) {
  std::string body = "{\"code\":" + std::to_string(code) + ",\"data\":" + data_json +
                     ",\"msg\":" + record::Dump(record::ojson(msg)) + "}";
  c.JSONText(200, std::move(body));
}

std::string TransExecErrText(const Error& e) {
  if (auto name = utils::NotFoundProgram(e)) return "error: " + *name + " not found. Please install " + *name;
  return e.text();
}

}  // namespace kvz::modules
