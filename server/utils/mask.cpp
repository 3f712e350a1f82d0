#include "utils/mask.h"

#include <nlohmann/json.hpp>

#include "utils/record/json.h"

namespace kvz::utils {
namespace {

std::string Lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool MaskNode(nlohmann::ordered_json& j) {
  bool changed = false;
  if (j.is_object()) {
    for (auto it = j.begin(); it != j.end(); ++it) {
      if (IsSecretKey(it.key())) {
        it.value() = std::string(kSecretMask);
        changed = true;
      } else {
        changed |= MaskNode(it.value());
      }
    }
  } else if (j.is_array()) {
    for (auto& e : j) changed |= MaskNode(e);
  }
  return changed;
}

}  // namespace

bool IsSecretKey(std::string_view key) {
  std::string k = Lower(key);
  if (k == "sk") return true;
  if (k.find("password") != std::string::npos || k.find("secret") != std::string::npos) return true;
  return k.size() >= 3 && k.compare(k.size() - 3, 3, "key") == 0;
}

std::string MaskSecrets(std::string_view body) {
  nlohmann::ordered_json j = nlohmann::ordered_json::parse(body, nullptr, false);
  if (j.is_discarded()) return std::string(body);
  if (!MaskNode(j)) return std::string(body);
  return record::Dump(j);
}

}  // namespace kvz::utils
