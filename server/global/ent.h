#pragma once
// KVZ_ENT_DB: the entity store client on the local SQLite file, opened once
// at start-up and closed at shutdown after the relational database.
#include <memory>

namespace kvz::ent {
class Client;
}

namespace kvz::global {

// The store client; null until start-up opens it (and after it is closed).
std::shared_ptr<ent::Client> KVZ_ENT_DB();

// Start-up installs the opened client, shutdown replaces it by null.
void SetEntDB(std::shared_ptr<ent::Client> client);

}  // namespace kvz::global
