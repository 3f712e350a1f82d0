#pragma once
// The seed initialisers of the first-run set-up: the grantable API routes,
// the administrator role with its policy rules, the built-in dictionaries,
// the menus, the administrator user, the role's menus and the example files.
#include <memory>
#include <string_view>
#include <vector>

#include "service/system/sys_initdb.h"
#include "utils/error.h"

namespace kvz::source {

// The seeds with their order numbers, in registration order (equal numbers
// run in this order).
struct Seed {
  int order;
  std::shared_ptr<service::system::SubInitializer> init;
};
std::vector<Seed> AllSeeds();

// Files every seed into the given registry; the first refusal is answered.
Status FileSeeds(service::system::InitRegistry& r);

// Files every seed into the process-wide registry, once; called during
// process start.
bool FileSeedsAtStart();

// The built-in menus' outside links and the seeded administrator's avatar.
inline constexpr std::string_view kOfficialSite = "https://www.rx-wayside.com";
inline constexpr std::string_view kPluginMarket = "https://plugin.rx-wayside.com";
inline constexpr std::string_view kAdminAvatar = "https://www.gravatar.com/avatar/?d=mp&s=200";

}  // namespace kvz::source
