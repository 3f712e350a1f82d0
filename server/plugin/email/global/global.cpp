/*
 * Keeps the plug-in's one settings copy in a function-local static, made on first use, which
 * SetGlobalConfig overwrites whole.
 */
#include "plugin/email/global/global.h"

namespace kvz::email::global {
namespace {
config::Email& Value() {
  static config::Email v;
  return v;
}
}  // namespace

const config::Email& GlobalConfig() { return Value(); }
void SetGlobalConfig(const config::Email& c) { Value() = c; }

}  // namespace kvz::email::global
