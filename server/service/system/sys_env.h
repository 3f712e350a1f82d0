#pragma once
// The installation status and the administrator set-up of a new
// installation.
#include <chrono>
#include <cstdint>
#include <string>

#include "utils/error.h"

namespace kvz::config { struct Server; }

namespace kvz::service::system {

// Whether the configuration names a complete database section for
// system.db-type (SQLite needs no port; an unknown type never counts).
bool IsDbConfiged(const config::Server& cfg);

// Whether the first-run set-up is over for good: the administrator has been
// set up, or the configuration names the main database (a complete section,
// or at least its db-name in the section start-up connects by db-type, as a
// set-up sent without host or port writes it). Whether that database
// answers right now does not matter: a configured installation whose
// database is down must not be set up again by whoever reaches the public
// set-up route first.
bool SetupClosed(const config::Server& cfg);

// The administrator is the user with this id.
inline constexpr uint64_t kAdministratorId = 1;

// Gives the user with that id the new name and password (hashed here) and
// the non-empty ones of nick name, phone and e-mail; empty ones keep what
// is stored.
Status UpdateAdministrator(uint64_t id, const std::string& username, const std::string& password,
                           const std::string& nick_name, const std::string& phone, const std::string& email);

// The administrator step of a fresh installation follows its database
// set-up: without a token it is taken only from the client address that ran
// the successful set-up, within kAdminStepWindow after it, and before any
// log-in succeeded. Anyone else needs a token acting as the administrator
// role.
inline constexpr std::chrono::minutes kAdminStepWindow{15};
// The database set-up from `client` succeeded now.
void OpenAdminStep(const std::string& client);
// A log-in succeeded, or the step was taken: the window is shut.
void CloseAdminStep();
// Whether `client` may take the step without a token now (or at `now`).
bool AdminStepOpenFor(const std::string& client);
bool AdminStepOpenFor(const std::string& client, std::chrono::steady_clock::time_point now);
// Whether the token (x-token text) is valid, not revoked, acts for its
// user as the user is now, and claims the administrator role. May read the
// database (the user facts' first load).
bool TokenActsAsAdministrator(const std::string& token);

}  // namespace kvz::service::system
