#pragma once
// Middleware 3, database status: while the main database is absent the
// request is answered at once (code 0): "数据库未连接" when the database
// that system.db-type names is configured, else "数据库未初始化" with
// {"needInit": true}.
#include "core/http/context.h"

namespace kvz::config {
struct Server;
}

namespace kvz::middleware {

http::HandlerFunc DbStatusCheck();
void DbStatusCheckHandle(http::Context& c);

// Whether the section named by system.db-type is configured.
bool MainDatabaseConfigured(const config::Server& cfg);

}  // namespace kvz::middleware
