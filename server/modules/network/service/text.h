#pragma once
// Reading program and kernel output: lines are the pieces between line
// feeds (an output ending in one has a last, empty line); fields are the
// pieces between runs of white space, none at the ends.
#include <string>
#include <string_view>
#include <vector>

namespace kvz::network::service {

std::vector<std::string> Lines(std::string_view text);
std::vector<std::string> Fields(std::string_view text);

}  // namespace kvz::network::service
