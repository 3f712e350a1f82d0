/*
 * Wraps the example records in single-field reply objects, so that a handler's data is serialised
 * under a named key, such as {"file":...} or {"customer":...}. Each wrapper is registered with its
 * JSON key below.
 */
#pragma once
// Reply records of the example area.
#include <string>

#include "model/example/records.h"

namespace kvz::model::example::response {

struct FileResponse {
  ExaFile File;
};

// Carries only a path, written under the key filePath.
struct FilePathResponse {
  std::string FilePath;
};

struct ExaFileResponse {
  ExaFileUploadAndDownload File;
};

struct ExaCustomerResponse {
  ExaCustomer Customer;
};

}  // namespace kvz::model::example::response

KVZ_RECORD(kvz::model::example::response::FileResponse,
           KVZ_FIELD(kvz::model::example::response::FileResponse, File).key("file"));
KVZ_RECORD(kvz::model::example::response::FilePathResponse,
           KVZ_FIELD(kvz::model::example::response::FilePathResponse, FilePath).key("filePath"));
KVZ_RECORD(kvz::model::example::response::ExaFileResponse,
           KVZ_FIELD(kvz::model::example::response::ExaFileResponse, File).key("file"));
KVZ_RECORD(kvz::model::example::response::ExaCustomerResponse,
           KVZ_FIELD(kvz::model::example::response::ExaCustomerResponse, Customer).key("customer"));
