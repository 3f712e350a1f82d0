#pragma once
// Route assembly: plug-in groups, /health, the public and private admin
// groups, and the static trees added after it.
#include "core/http/engine.h"
#include "utils/plugin/plugin.h"

namespace kvz::initialize {

// Puts every admin route on the process engine and returns it.
http::Engine& Routers();

// Builds the public and private plug-in groups at the root, installs the
// e-mail plug-in and returns the private plug-in group.
http::RouterGroup* InstallPlugin(http::Engine& engine);

// For each plug-in: its sub-group of group at RouterPath, then Register.
http::RouterGroup* PluginInit(http::RouterGroup* group, std::initializer_list<plugin::Plugin*> plugins);

// "/form-generator" from ./resource/page and "/zh" from ./resource/dist,
// else the installed front end.
void AddStaticTrees(http::Engine& engine);

inline constexpr const char* kInstalledDist = "/usr/lib/rx-wayside/dist";

}  // namespace kvz::initialize
