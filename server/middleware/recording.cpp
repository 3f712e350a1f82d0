#include "middleware/recording.h"

#include "middleware/email.h"
#include "middleware/limit_ip.h"
#include "middleware/logger.h"
#include "middleware/operation.h"

namespace kvz::middleware {

std::vector<std::pair<uint16_t, MiddlewareMaker>> RecordingMiddlewares() {
  return {
      // The limit's window and count are read when the group is made.
      {5, [] { return DefaultLimit().LimitWithTime(); }},
      {6, [] { return ErrorToEmail(); }},
      {8, [] { return DefaultLogger().SetLoggerMiddleware(); }},
      {9, [] { return OperationRecord(); }},
  };
}

}  // namespace kvz::middleware
