/*
 * Builds the store configuration by applying options in order over the defaults. When debug is
 * set, whatever driver the options left is then wrapped in a logging driver.
 */
#include "model/system/ent/config.h"

#include "utils/quote.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace kvz::ent {

Option Driver(std::shared_ptr<sql::Driver> drv) {
  return [drv = std::move(drv)](Config& c) { c.driver = drv; };
}

void StdLog(const std::string& line) {
  std::time_t t = std::time(nullptr);
  std::tm tm{};
  localtime_r(&t, &tm);
  char buf[32];
  // Formats the time as year/month/day hour:minute:second, which is 19 characters and fits the
  // 32-byte buffer.
  std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S", &tm);
  std::fprintf(stderr, "%s %s\n", buf, line.c_str());
}

Config NewConfig(size_t entities, const std::vector<Option>& opts) {
  Config c;
  c.log = StdLog;
  c.hooks = std::make_shared<HookTable>(entities);
  c.inters = std::make_shared<InterTable>(entities);
  for (const auto& o : opts)
    if (o) o(c);
  // The wrap happens after all options have run, so the order of the debug and driver options does
  // not matter.
  if (c.debug && c.driver) c.driver = sql::DebugDriver(c.driver, c.log);
  return c;
}

std::string Quote(std::string_view s) { return utils::Quote(s); }

Result<std::shared_ptr<sql::Driver>> OpenDriver(std::string_view driver_name, std::string_view dsn) {
  if (driver_name != "mysql" && driver_name != "postgres" && driver_name != "sqlite3")
    return Error("unsupported driver: " + Quote(driver_name));
  return sql::OpenDB(driver_name, dsn);
}

}  // namespace kvz::ent
