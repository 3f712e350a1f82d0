/*
 * Turns a column value into the map-key text the relation loaders use, so equal parent and child
 * values match.
 */
#include "utils/orm/associations.h"

#include <fmt/format.h>

namespace kvz::orm::detail {

std::string KeyText(const Value& v) {
  return std::visit([](const auto& x) -> std::string {
    using X = std::decay_t<decltype(x)>;
    // Integer 1, true and the string "1" all give the key "1".
    if constexpr (std::is_same_v<X, Null>) return "\x01null";
    else if constexpr (std::is_same_v<X, bool>) return x ? "1" : "0";
    else if constexpr (std::is_same_v<X, std::string>) return x;
    else if constexpr (std::is_same_v<X, Time>) return x.SQLite();
    else if constexpr (std::is_same_v<X, double>) return fmt::format("{}", x);
    else return std::to_string(x);
  }, v.v);
}

}  // namespace kvz::orm::detail
