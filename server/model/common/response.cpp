/*
 * Builds the reply envelope as a JSON tree and writes it with status 200. It also rewrites an
 * execution error for a missing program into a hint to install that program.
 */
#include "model/common/response.h"

#include "utils/process.h"

namespace kvz::response {

void Result(int code, const record::ojson& data, std::string_view msg, http::Context& c) {
  record::ojson j = record::ojson::object();
  j["code"] = code;
  j["data"] = data;
  j["msg"] = std::string(msg);
  c.JSONText(200, record::Dump(j));
}

Error TransExecErr(const Error& err) {
  auto name = utils::NotFoundProgram(err);
  if (!name) return err;
  return Error("error: " + *name + " not found. Please install " + *name);
}

}  // namespace kvz::response
