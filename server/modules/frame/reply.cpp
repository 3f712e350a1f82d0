/*
 * Builds reply text from module errors through the common translator, and turns an action's status
 * into a prefixed failure or a success.
 */
#include "modules/frame/reply.h"

#include "model/common/response.h"

namespace kvz::modules {

std::string TransExecErrText(const Error& e) { return response::TransExecErr(e).text(); }

typed::Message Act(const Status& st, const char* prefix) {
  if (!st.ok()) return typed::Fail(prefix + TransExecErrText(st.error()));
  return typed::Done();
}

}  // namespace kvz::modules
