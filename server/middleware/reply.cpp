#include "middleware/reply.h"

#include <nlohmann/json.hpp>

#include "utils/record/json.h"

namespace kvz::middleware {

namespace {

void Envelope(http::Context& c, int code, std::string_view data_json, std::string_view msg) {
  nlohmann::ordered_json j;
  j["code"] = code;
  j["data"] = nlohmann::ordered_json::parse(data_json);
  j["msg"] = std::string(msg);
  c.JSONText(200, record::Dump(j));
}

}  // namespace

void FailWithDetailed(http::Context& c, std::string_view data_json, std::string_view msg) {
  Envelope(c, 7, data_json, msg);
}

void OkWithDetailed(http::Context& c, std::string_view data_json, std::string_view msg) {
  Envelope(c, 0, data_json, msg);
}

}  // namespace kvz::middleware
