#include "utils/mask.h"

#include <algorithm>
#include <vector>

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

using ojson = nlohmann::ordered_json;

// A first look at the text that builds no tree: whether it is one JSON
// value, how deep it nests and whether any member is a secret. The parser
// itself keeps its nesting on the heap, so no body can exhaust the stack
// here; most bodies hold no secret and are kept as they are without a tree.
class Survey : public nlohmann::json_sax<ojson> {
 public:
  bool null() override { return true; }
  bool boolean(bool) override { return true; }
  bool number_integer(number_integer_t) override { return true; }
  bool number_unsigned(number_unsigned_t) override { return true; }
  bool number_float(number_float_t, const string_t&) override { return true; }
  bool string(string_t&) override { return true; }
  bool binary(binary_t&) override { return true; }
  bool start_object(std::size_t) override { return Open(); }
  bool start_array(std::size_t) override { return Open(); }
  bool end_object() override { return Close(); }
  bool end_array() override { return Close(); }
  bool key(string_t& k) override {
    secret = secret || IsSecretKey(k);
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

  bool secret = false;
  size_t max_depth = 0;

 private:
  bool Open() {
    max_depth = std::max(max_depth, ++depth_);
    return true;
  }
  bool Close() {
    --depth_;
    return true;
  }
  size_t depth_ = 0;
};

// Replaces every secret member's value, walking the tree with a stack of
// its own rather than the call stack.
void MaskTree(ojson& root) {
  std::vector<ojson*> todo{&root};
  while (!todo.empty()) {
    ojson* j = todo.back();
    todo.pop_back();
    if (j->is_object()) {
      for (auto it = j->begin(); it != j->end(); ++it) {
        if (IsSecretKey(it.key())) it.value() = std::string(kSecretMask);
        else if (it.value().is_structured()) todo.push_back(&it.value());
      }
    } else if (j->is_array()) {
      for (auto& e : *j)
        if (e.is_structured()) todo.push_back(&e);
    }
  }
}

}  // namespace

bool IsSecretKey(std::string_view key) {
  std::string k = Lower(key);
  if (k == "sk") return true;
  if (k.find("password") != std::string::npos || k.find("secret") != std::string::npos) return true;
  return k.size() >= 3 && k.compare(k.size() - 3, 3, "key") == 0;
}

std::string MaskSecrets(std::string_view body) {
  Survey survey;
  bool is_json = ojson::sax_parse(body.begin(), body.end(), &survey, nlohmann::json::input_format_t::json, true);
  if (!is_json || !survey.secret) return std::string(body);
  // The text is written out again by walks that recurse; nesting deeper
  // than any request decoder accepts is never a record's, and is kept as
  // the mask alone rather than risking a secret or the stack.
  if (survey.max_depth > kMaskMaxDepth) return std::string(kSecretMask);
  ojson j = ojson::parse(body, nullptr, false);
  if (j.is_discarded()) return std::string(body);
  MaskTree(j);
  return record::Dump(j);
}

}  // namespace kvz::utils
