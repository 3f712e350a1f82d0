/*
 * Keeps the store client and its opener behind one mutex. The first KVZ_ENT_DB call that finds no
 * client runs the opener under that mutex and keeps any non-null answer.
 */
#include "global/ent.h"

#include <mutex>

namespace kvz::global {

namespace {
std::mutex g_mu;
std::shared_ptr<ent::Client> g_client;
std::function<std::shared_ptr<ent::Client>()> g_opener;
}  // namespace

std::shared_ptr<ent::Client> KVZ_ENT_DB() {
  std::lock_guard lk(g_mu);
  if (!g_client && g_opener) g_client = g_opener();
  return g_client;
}

void SetEntDB(std::shared_ptr<ent::Client> client) {
  std::lock_guard lk(g_mu);
  g_client = std::move(client);
}

void SetEntOpener(std::function<std::shared_ptr<ent::Client>()> opener) {
  std::lock_guard lk(g_mu);
  g_opener = std::move(opener);
}

}  // namespace kvz::global
