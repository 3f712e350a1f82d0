#pragma once
// The grant scope of a request's caller, for the routes that hand out roles,
// rules, menus and buttons.
#include <optional>
#include <source_location>
#include <string>

#include "core/http/context.h"
#include "core/typed/reply.h"
#include "service/system/sys_grant_scope.h"

namespace kvz::v1::system {

// The scope of the role in the caller's token claims (nothing may be given
// without claims), or the error of reading it.
Result<kvz::system::GrantScope> CallerScopeOf(http::Context& c);
// Logs `word` + "!" with the refusal; the answer is `word` followed
// directly by its text. The log entry names the caller's line.
typed::Message Refusal(const std::string& word, const Error& err,
                       std::source_location where = std::source_location::current());

}  // namespace kvz::v1::system
