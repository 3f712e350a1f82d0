#pragma once
// Joining and cleaning slash-separated paths the way the generated source
// tree's layout keys expect: empty elements are skipped, "." and ".."
// elements are resolved lexically, doubled slashes collapse and no trailing
// slash stays ("a", "/b/", "c.go" gives "a/b/c.go").
#include <initializer_list>
#include <string>
#include <string_view>

namespace kvz::ast {

std::string CleanPath(std::string_view p);
std::string JoinPath(std::initializer_list<std::string_view> parts);

}  // namespace kvz::ast
