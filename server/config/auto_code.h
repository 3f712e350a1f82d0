/*
 * Declares the autocode section of the server configuration: one flag and the path fields the code
 * generator reads. Each field is registered with the record layer under a fixed kebab-case key,
 * which is how it is read from and written back to the YAML file and the JSON of the configuration
 * routes.
 */
#pragma once
#include <string>

#include "utils/record/record.h"

namespace kvz::config {

// Section autocode: where the code generator finds the source trees.
// Root is set at start to the parent of the start directory.
struct Autocode {
  bool TransferRestart = false;  // carried, read by nothing
  // A file that holds autocode.root replaces the value set at start; a file without it leaves that
  // value in place.
  std::string Root;
  std::string Server;
  std::string SApi;
  std::string SPlug;
  std::string SInitialize;
  std::string SModel;
  std::string SRequest;
  std::string SRouter;
  std::string SService;
  std::string Web;
  std::string WApi;
  std::string WForm;
  std::string WTable;
};

}  // namespace kvz::config

// These key strings are the file's names. The S fields are written as server-*, and the W fields
// as web-*. Renaming a key changes what every configuration file must hold.
KVZ_RECORD(kvz::config::Autocode,
           KVZ_FIELD(kvz::config::Autocode, TransferRestart).key("transfer-restart"),
           KVZ_FIELD(kvz::config::Autocode, Root).key("root"),
           KVZ_FIELD(kvz::config::Autocode, Server).key("server"),
           KVZ_FIELD(kvz::config::Autocode, SApi).key("server-api"),
           KVZ_FIELD(kvz::config::Autocode, SPlug).key("server-plug"),
           KVZ_FIELD(kvz::config::Autocode, SInitialize).key("server-initialize"),
           KVZ_FIELD(kvz::config::Autocode, SModel).key("server-model"),
           KVZ_FIELD(kvz::config::Autocode, SRequest).key("server-request"),
           KVZ_FIELD(kvz::config::Autocode, SRouter).key("server-router"),
           KVZ_FIELD(kvz::config::Autocode, SService).key("server-service"),
           KVZ_FIELD(kvz::config::Autocode, Web).key("web"),
           KVZ_FIELD(kvz::config::Autocode, WApi).key("web-api"),
           KVZ_FIELD(kvz::config::Autocode, WForm).key("web-form"),
           KVZ_FIELD(kvz::config::Autocode, WTable).key("web-table"));
