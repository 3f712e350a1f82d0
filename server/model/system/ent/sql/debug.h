#pragma once
// The logging driver: runs every statement and transaction through the
// driver it wraps and writes one line per step through the log function.
// Secret arguments are masked.
#include <functional>
#include <memory>
#include <string>

#include "model/system/ent/sql/driver.h"

namespace kvz::ent::sql {

using LogFunc = std::function<void(const std::string&)>;

std::shared_ptr<Driver> DebugDriver(std::shared_ptr<Driver> drv, LogFunc log);

// A random version 4 UUID in its 36-character text form.
std::string NewUUID();

}  // namespace kvz::ent::sql
