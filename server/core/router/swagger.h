#pragma once
// The API-documentation browser under <router-prefix>/swagger/: an OpenAPI
// 3 description generated from the registered routes, and a page that
// renders it (the swagger-ui-dist files when the set-up installed them,
// else a plain list of the routes).
#include <string>

#include "core/http/engine.h"

namespace kvz::router {

// The OpenAPI 3 document of the engine's routes (JSON text).
std::string OpenAPIDocument(const http::Engine& engine, const std::string& router_prefix);

// Registers GET <router-prefix>/swagger/*any.
void RegisterSwagger(http::Engine& engine, const std::string& router_prefix);

// Where the set-up script puts the swagger-ui-dist package, relative to the
// working directory.
inline constexpr const char* kSwaggerUiDir = "resource/swagger/node_modules/swagger-ui-dist";

}  // namespace kvz::router
