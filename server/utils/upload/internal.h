#pragma once
// Helpers shared by the providers' sources.
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace kvz::upload::detail {

// Logs the message at error level with the cause's text under "err".
void LogErr(std::string_view msg, const Error& cause);
// "<msg>, err:<cause>".
Error Fail(std::string_view msg, const Error& cause);
// Logs and fails with the same message.
Error LogAndFail(std::string_view msg, const Error& cause);
// "<msg>: <cause>".
Error Wrap(std::string_view msg, const Error& cause);
int64_t NowUnix();

}  // namespace kvz::upload::detail
