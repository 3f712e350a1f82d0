#pragma once
// The journal operations: argument vectors for journalctl, the parsers of
// its output, and the service that runs it.
#include <string>
#include <string_view>
#include <vector>

#include "modules/journal/model/journal.h"
#include "utils/error.h"

namespace kvz::journal::service {

// The most entries a list reads when the request names neither a time
// window nor a page size; without it one request would read the whole
// journal into memory.
inline constexpr int64_t kDefaultListLines = 1000;
// Entries of the latest-entries-of-units list, over all units together.
inline constexpr int kServiceListLines = 20;
// The line count that a time window imposes.
inline constexpr int64_t kTimeWindowLines = 200;
// The most entries one list reads, whatever page size the request names: a
// larger page is cut to it, and the client pages on with the cursor of the
// last entry it got.
inline constexpr int64_t kMaxListLines = 1000;

std::vector<std::string> BuildListArgs(const model::JournalListReq& req);
std::vector<std::string> BuildIdentifierArgs();
std::vector<std::string> BuildListByServiceArgs(const std::vector<std::string>& units);

// One entry per line of `journalctl -o json` that decodes as an object
// whose listed keys hold texts or null; other lines are skipped.
std::vector<model::LogEntry> ParseJournalOutput(std::string_view out);
std::vector<model::LogEntrySingle> ParseJournalOutputSingle(std::string_view out);
// The first field of every line that has one, each once, in byte order.
std::vector<std::string> ParseIdentifiers(std::string_view out);

class JournalService {
 public:
  Result<model::JournalListRes> JournalGetList(const model::JournalListReq& req) const;
  Result<model::JournalServiceRes> JournalGetService() const;
  Result<model::JournalListByServiceRes> JournalGetListByService(const model::JournalListByServiceReq& req) const;
};

// The module's service object.
const JournalService& JournalServiceApp();

}  // namespace kvz::journal::service
