#pragma once
// The envelope answers of the refusing middlewares (the reply helpers with
// the data given as JSON text), HTTP status 200:
// {"code":..,"data":..,"msg":..}. data is an already encoded JSON text.
#include <string>
#include <string_view>

#include "core/http/context.h"

namespace kvz::middleware {

void FailWithDetailed(http::Context& c, std::string_view data_json, std::string_view msg);
void OkWithDetailed(http::Context& c, std::string_view data_json, std::string_view msg);

}  // namespace kvz::middleware
