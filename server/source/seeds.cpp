/*
 * Lists the seed initialisers with their order numbers and files them into a registry. FileSeeds
 * fills a registry the caller owns and stops at the first refusal. FileSeedsAtStart fills the
 * process-wide registry once, however often it is called.
 */
#include "source/seeds.h"

#include "source/system/common.h"

namespace kvz::source {

std::vector<Seed> AllSeeds() {
  return {
      {11, NewInitApi()},
      {12, NewInitCasbin()},
      {13, NewInitAuthority()},
      {13, NewInitDict()},
      {14, NewInitDictDetail()},
      {14, NewInitMenu()},
      {14, NewInitUser()},
      {27, NewInitMenuAuthority()},
      {1001, NewInitExaFile()},
  };
}

Status FileSeeds(service::system::InitRegistry& r) {
  for (auto& s : AllSeeds()) {
    auto st = r.Register(s.order, s.init);
    if (!st.ok()) return st;
  }
  return Ok();
}

// The function-local static runs the filing lambda on the first call only, even when several
// threads call at once; every later call returns the stored true.
bool FileSeedsAtStart() {
  static const bool filed = [] {
    for (auto& s : AllSeeds()) service::system::RegisterInit(s.order, s.init);
    return true;
  }();
  return filed;
}

}  // namespace kvz::source
