#pragma once
// Plug-ins of the generated server: scaffolding a server part from the
// plug-in templates, installing an uploaded archive into the web and server
// source trees, and publishing a plug-in's two parts as one archive.
// The generator's service offers these (AutoCodeService may derive from
// AutoCodePlugService).
#include <cstdint>
#include <string>
#include <vector>

#include "model/system/sys_auto_code_plug.h"
#include "utils/error.h"
#include "utils/zip.h"

namespace kvz::system {

inline constexpr const char* kPlugTemplateRoot = "resource/plug_template";
inline constexpr const char* kPlugTempDir = "./kvz-plug-temp/";

// Bounds of what an uploaded plug-in archive may unpack to: at most this
// many times system.upload-body-limit in bytes, this many entries, and
// entry names of this many path elements.
inline constexpr uint64_t kPlugUnpackFactor = 4;
inline constexpr uint64_t kPlugMaxEntries = 4096;
inline constexpr uint64_t kPlugMaxDepth = 32;
utils::UnzipLimits PlugUnzipLimits();

struct PlugPositions {
  int web = -1;
  int server = -1;
};

class AutoCodePlugService {
 public:
  Status CreatePlug(model::system::AutoPlugReq& plug) const;
  // The uploaded archive's file name and content; the positions of the web
  // and server parts in the extracted list (-1 when absent), also on error.
  Status InstallPlugin(const std::string& file_name, const std::string& content, PlugPositions& pos) const;
  Result<std::string> PubPlug(const std::string& plug_name) const;
};

// A name that makes one directory name: not empty, ".", "..", and without
// "/" or "\".
bool IsPlugName(const std::string& name);

// The request's names (plug-in, item keys and types) must become source:
// identifiers and type names; its other texts must not end a literal.
Status CheckPlugSource(const model::system::AutoPlugReq& plug);

Status installation(const std::string& path, const std::string& form_path, const std::string& to_path);
std::vector<std::string> filterFile(const std::vector<std::string>& paths);
bool skipMacSpecialDocument(const std::string& path);

}  // namespace kvz::system
