#pragma once
// AutoCodePlugApi: the plug-in handlers of the autoCode group (the
// generator's AutoCodeApi may derive from it).
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "core/http/context.h"
#include "core/typed/reply.h"
#include "model/system/sys_auto_code_plug.h"

namespace kvz::v1::system {

// The install form: the plug-in archive in the part "plug".
struct PlugInstallForm {
  typed::FilePart plug;
};
// One side's outcome of an install (web, then server).
struct PlugInstallStep {
  int code = 0;
  std::string msg;
};
struct PlugPubQuery {
  std::string plugName;
};

struct AutoCodePlugApi {
  typed::Message AutoPlug(model::system::AutoPlugReq a);
  typed::Reply<std::vector<PlugInstallStep>> InstallPlugin(const PlugInstallForm& form, http::Context& c);
  typed::Message PubPlug(const PlugPubQuery& q, http::Context& c);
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

KVZ_RECORD(kvz::v1::system::PlugInstallForm, KVZ_FIELD(kvz::v1::system::PlugInstallForm, plug).required());
KVZ_RECORD(kvz::v1::system::PlugInstallStep, KVZ_FIELD(kvz::v1::system::PlugInstallStep, code),
           KVZ_FIELD(kvz::v1::system::PlugInstallStep, msg));
KVZ_RECORD(kvz::v1::system::PlugPubQuery, KVZ_FIELD(kvz::v1::system::PlugPubQuery, plugName));
