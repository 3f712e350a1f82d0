#pragma once
// Middleware 6: mails a report of every request that ends with an HTTP
// status other than 200.
#include <functional>
#include <string>

#include "core/http/context.h"
#include "utils/error.h"

namespace kvz::middleware {

using ErrorMailer = std::function<Status(const std::string& subject, const std::string& body)>;

// Sends through the e-mail plug-in's ErrorToEmail when `mailer` is empty.
http::HandlerFunc ErrorToEmail(ErrorMailer mailer = {});

}  // namespace kvz::middleware
