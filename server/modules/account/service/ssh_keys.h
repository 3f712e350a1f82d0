#pragma once
// The file of authorized SSH keys of an account, handled safely although the
// server runs as root and the account owns its home directory:
// - ".ssh" and "authorized_keys" are opened without following a symbolic
//   link and must be a directory and a regular file (with one link) that
//   belong to the account or to root; anything else is refused, so a key is
//   never written into another file;
// - a ".ssh" or key file that a call creates gets mode 0700 / 0600 and
//   belongs to the account; existing ones keep their owner and mode;
// - a removal writes a temporary file beside the key file and renames it
//   into place, so a failure leaves the old file whole.
// Edits of key files are serialised within the server.
#include <optional>
#include <string>

#include "modules/account/service/parse.h"
#include "utils/error.h"

namespace kvz::account::service {

// The account's entry in the passwd file (below the host root).
Result<PasswdEntry> LookupAccount(const std::string& user);

// The key file's content; nullopt when ".ssh" or the file does not exist.
Result<std::optional<std::string>> ReadKeyFile(const PasswdEntry& account);

// Appends one line (the key and a line feed), creating ".ssh" and the file
// when missing. A file whose last line has no line feed gets one first.
Status AppendKey(const PasswdEntry& account, const std::string& key);

// Rewrites the file without the lines equal to `key`; lines lose a carriage
// return before their line feed. `key` is compared as given, each line with
// its surrounding blanks removed: the key list shows every line trimmed, and
// a key taken from that list must remove its line even when the file holds
// it with blanks around it (a key left in place while the removal answers
// success would keep its access).
Status RemoveKey(const PasswdEntry& account, const std::string& key);

// Lines longer than this (line feed not counted) make a removal fail.
inline constexpr size_t kMaxKeyLine = 65535;

}  // namespace kvz::account::service
