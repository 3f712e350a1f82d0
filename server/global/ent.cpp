#include "global/ent.h"

#include <mutex>

namespace kvz::global {

namespace {
std::mutex g_mu;
std::shared_ptr<ent::Client> g_client;
}  // namespace

std::shared_ptr<ent::Client> KVZ_ENT_DB() {
  std::lock_guard lk(g_mu);
  return g_client;
}

void SetEntDB(std::shared_ptr<ent::Client> client) {
  std::lock_guard lk(g_mu);
  g_client = std::move(client);
}

}  // namespace kvz::global
