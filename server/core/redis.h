#pragma once
// Redis at start: KVZ_REDIS is set only when the server answers PING.
namespace kvz::core {
void Redis();
}
