#pragma once
// Reading program and kernel output: lines are the pieces between line
// feeds (an output ending in one has a last, empty line); fields are the
// pieces between runs of ASCII white space, none at the ends.
#include <string>
#include <string_view>
#include <vector>

namespace kvz::utils {

std::vector<std::string> Split(std::string_view text, char sep);
std::vector<std::string> Lines(std::string_view text);
std::vector<std::string> Fields(std::string_view text);

}  // namespace kvz::utils
