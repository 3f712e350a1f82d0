/*
 * Adapters that let middlewares reply with data given as JSON text. Each one parses the text into
 * a tree and hands it to the common response helper of the same name.
 */
#include "middleware/reply.h"

#include "model/common/response.h"

namespace kvz::middleware {

void FailWithDetailed(http::Context& c, std::string_view data_json, std::string_view msg) {
  response::FailWithDetailed(record::ojson::parse(data_json), msg, c);
}

void OkWithDetailed(http::Context& c, std::string_view data_json, std::string_view msg) {
  response::OkWithDetailed(record::ojson::parse(data_json), msg, c);
}

}  // namespace kvz::middleware
