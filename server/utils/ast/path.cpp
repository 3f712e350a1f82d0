/*
 * Normalises slash-separated paths lexically: empty and "." elements drop out, and ".." removes
 * the element before it. A relative path keeps leading ".." while a rooted one drops them, and an
 * empty result becomes ".". JoinPath skips empty parts and cleans the joined rest; when every part
 * is empty it gives an empty string.
 */
#include "utils/ast/path.h"

#include <vector>

namespace kvz::ast {

std::string CleanPath(std::string_view p) {
  if (p.empty()) return ".";
  bool rooted = p.front() == '/';
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i <= p.size()) {
    size_t j = p.find('/', i);
    if (j == std::string_view::npos) j = p.size();
    std::string_view el = p.substr(i, j - i);
    if (el.empty() || el == ".") {
    } else if (el == "..") {
      // For example, "a/../../b" becomes "../b" and "/../x" becomes "/x".
      if (!out.empty() && out.back() != "..") {
        out.pop_back();
      } else if (!rooted) {
        out.push_back(el);
      }
    } else {
      out.push_back(el);
    }
    i = j + 1;
  }
  std::string r = rooted ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k) r += '/';
    r += out[k];
  }
  return r.empty() ? "." : r;
}

std::string JoinPath(std::initializer_list<std::string_view> parts) {
  std::string joined;
  for (std::string_view p : parts) {
    if (p.empty()) continue;
    if (!joined.empty()) joined += '/';
    joined += p;
  }
  return joined.empty() ? std::string() : CleanPath(joined);
}

}  // namespace kvz::ast
