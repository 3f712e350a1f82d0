#pragma once
// The server's own configuration, read with its secrets masked and written
// back whole, and the host report of the server-information page.
#include <string_view>

#include "config/config.h"
#include "model/system/response/sys_system.h"
#include "model/system/sys_system.h"
#include "utils/error.h"

namespace kvz::service::system {

// Replaces every non-empty secret of the record by the mask; empty secrets
// stay empty.
void MaskConfigSecrets(config::Server& cfg);

// Puts the live value in place of every secret that arrived as the mask: a
// db-list entry takes the password of the live entry with its alias-name
// (empty when the live record has none).
void RestoreMaskedSecrets(config::Server& received, const config::Server& live);

class SystemConfigService {
 public:
  // A copy of the live record with its secrets masked.
  model::system::System GetSystemConfig() const;
  // Writes the record into the configuration file under the writer lock:
  // the JSON body (a System) decoded over the live record, so that what it
  // leaves out keeps its stored value, and a mask stands for the secret
  // stored at that moment. A body that does not decode changes nothing.
  Status SetSystemConfig(std::string_view body) const;
  // The process, processor, memory and root file-system figures.
  Result<response::Server> GetServerInfo() const;
};

SystemConfigService& SystemConfigServiceApp();

// The runtime facts of this process.
response::Os CurrentOs();

}  // namespace kvz::service::system
