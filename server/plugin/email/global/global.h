#pragma once
// GlobalConfig: the plug-in's settings, filled once by the route assembly
// before the listener opens and only read afterwards.
#include "plugin/email/config/email.h"

namespace kvz::email::global {

const config::Email& GlobalConfig();
// Called once at start, before any request can send mail.
void SetGlobalConfig(const config::Email& c);

}  // namespace kvz::email::global
