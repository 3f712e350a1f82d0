#pragma once
// A plug-in adds its routes to the sub-group it is given.
#include <string>

#include "core/http/engine.h"

namespace kvz::plugin {

class Plugin {
 public:
  virtual ~Plugin() = default;
  // Adds the plug-in's routes to group.
  virtual void Register(http::RouterGroup* group) = 0;
  // The name of the plug-in's sub-group.
  virtual std::string RouterPath() = 0;
};

}  // namespace kvz::plugin
