#pragma once
// Middleware 9: records each request with its reply as an operation record.
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/context.h"
#include "model/system/records.h"
#include "utils/error.h"

namespace kvz::middleware {

inline constexpr size_t kOperationCutLength = 1024;

// The GET body: the unescaped raw query split at "&" and "=", pieces of
// exactly two parts kept, as a JSON object sorted by name ({} when empty).
std::string QueryAsJsonBody(std::string_view raw_query);

// Whether the response headers show a file download.
bool IsDownloadResponse(const http::Response& resp);

using OperationStore = std::function<Status(model::system::SysOperationRecord)>;

// The middleware, storing through `store` (the operation-record service
// when empty).
http::HandlerFunc OperationRecord(OperationStore store = {});

}  // namespace kvz::middleware
