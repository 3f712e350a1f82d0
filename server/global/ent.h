#pragma once
// KVZ_ENT_DB: the entity store client on the local SQLite file, opened at
// start-up, or on first use once the configuration names its file, and
// closed at shutdown after the relational database.
#include <functional>
#include <memory>

namespace kvz::ent {
class Client;
}

namespace kvz::global {

// The store client; null until it is opened (and after it is closed). While
// it is not open, the opener installed by start-up is asked for it.
std::shared_ptr<ent::Client> KVZ_ENT_DB();

// Start-up installs the opened client, shutdown replaces it by null.
void SetEntDB(std::shared_ptr<ent::Client> client);

// The function that opens the store later (null: none). It runs under the
// handle's lock, is asked again at each use while it answers null, and
// keeps the first client it answers.
void SetEntOpener(std::function<std::shared_ptr<ent::Client>()> opener);

}  // namespace kvz::global
