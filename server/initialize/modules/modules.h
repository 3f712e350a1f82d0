#pragma once
// The host modules of the start-up assembly and their registration.
#include <vector>

#include "core/module/module.h"

namespace kvz::initialize {

// The module list, in registration order: QARN, overview, journal,
// storage, network, account, services.
std::vector<module::Module*> HostModules();

// Connects route registration to the databases (and the put-off
// registrations to the table-ensuring initialiser), then registers every
// module of the list.
void RegisterHostModules();

}  // namespace kvz::initialize
