#pragma once
// AutoCodePlugApi: the plug-in handlers of the autoCode group (the
// generator's AutoCodeApi may derive from it).
#include <optional>
#include <string>
#include <string_view>

#include "core/http/context.h"

namespace kvz::v1::system {

struct AutoCodePlugApi {
  void AutoPlug(http::Context& c);
  void InstallPlugin(http::Context& c);
  void PubPlug(http::Context& c);
};

// One file part of a multipart/form-data body.
struct FormFilePart {
  std::string filename;
  std::string content;
};
// The file part named field; an error text when the body is no multipart
// form or holds no such file.
struct FormFileResult {
  std::optional<FormFilePart> part;
  std::string error;
};
FormFileResult FormFile(const http::Context& c, std::string_view field);

}  // namespace kvz::v1::system
