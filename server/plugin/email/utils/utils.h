#pragma once
// The SMTP mail sender of the e-mail plug-in.
#include <string>
#include <string_view>
#include <vector>

#include "plugin/email/config/email.h"
#include "utils/error.h"

namespace kvz::email::utils {

// Sends to every piece of `to` split at ","; an empty last piece stays a
// recipient (and fails to parse).
Status Email(std::string_view to, std::string_view subject, std::string_view body);

// Sends to GlobalConfig().To split at ","; an empty last piece is dropped.
Status ErrorToEmail(std::string_view subject, std::string_view body);

// Sends one HTML mail with the plug-in's settings read at the call.
Status Send(const std::vector<std::string>& to, std::string_view subject, std::string_view body);

// The pieces below are the sender's own steps, open for tests.

// One mail address, as "addr@host" or "Name <addr@host>", blanks around
// it ignored; returns the bare address.
Result<std::string> ParseAddress(std::string_view text);

// Splits at every ",", keeping empty pieces.
std::vector<std::string> SplitRecipients(std::string_view to);

// The message text (headers and the base64 HTML part), lines ending in CRLF.
std::string BuildMessage(const config::Email& c, const std::vector<std::string>& to, std::string_view subject,
                         std::string_view body, std::string_view date, std::string_view message_id);

// Whether a host name stands for this machine, where credentials may travel
// without TLS.
bool IsLocalHost(std::string_view host);

// Sends with explicit settings (Send reads the plug-in's settings).
Status SendWith(const config::Email& c, const std::vector<std::string>& to, std::string_view subject,
                std::string_view body);

}  // namespace kvz::email::utils
