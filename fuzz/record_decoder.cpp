// The record decoder over request bodies and query strings, as the routes
// bind them, and the secret masking every recorded body goes through.
// Oracles: nothing ends the process; a decoded record encodes, and its
// encoding decodes again to the same encoding.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "model/common/request.h"
#include "model/system/records.h"
#include "model/system/request/sys_api.h"
#include "model/system/request/sys_operation_record.h"
#include "model/system/request/sys_user.h"
#include "model/system/sys_auto_code_struct.h"
#include "utils/mask.h"
#include "utils/record/form.h"
#include "utils/record/json.h"

namespace {

using namespace kvz;

template <class T>
void RoundTrip(std::string_view body) {
  T v{};
  if (!record::Unmarshal(body, v).ok()) return;
  std::string once = record::Marshal(v);
  T again{};
  if (!record::Unmarshal(once, again).ok()) std::abort();
  if (record::Marshal(again) != once) std::abort();
}

template <class T>
void FromQuery(std::string_view query) {
  T v{};
  (void)record::FromForm(record::ParseQuery(query), v);
  (void)record::Marshal(v);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  RoundTrip<request::PageInfo>(in);
  RoundTrip<request::IdsReq>(in);
  RoundTrip<model::system::SysApi>(in);
  RoundTrip<model::system::AutoCodeStruct>(in);
  RoundTrip<model::system::request::SearchApiParams>(in);
  RoundTrip<request::SysOperationRecordSearch>(in);
  RoundTrip<request::Register>(in);
  FromQuery<request::PageInfo>(in);
  FromQuery<model::system::SysApi>(in);
  (void)utils::MaskSecrets(in);
  auto any = record::ParseBody(in);
  if (any.ok()) (void)record::Dump(*any);
  return 0;
}
