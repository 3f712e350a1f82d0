#pragma once
// The e-mail plug-in: its settings are copied once, when it is created.
#include <cstdint>
#include <memory>
#include <string>

#include "utils/plugin/plugin.h"

namespace kvz::email {

std::unique_ptr<plugin::Plugin> CreateEmailPlug(std::string to, std::string from, std::string host,
                                                std::string secret, std::string nickname, int port, bool is_ssl);

}  // namespace kvz::email
