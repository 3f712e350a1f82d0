#pragma once
// Path patterns of policy rules. In a pattern every "/*" stands for a slash
// and any rest (further slashes included), every ":name" for one non-empty
// segment; the rest keeps its meaning as a regular expression, and the
// whole path must match the whole pattern.
#include <memory>
#include <string>
#include <string_view>

namespace re2 {
class RE2;
}

namespace kvz::utils::casbin {

// The regular expression a pattern stands for (not yet anchored).
std::string PatternToRegex(std::string_view pattern);

// A pattern compiled once and matched many times. Matching takes time linear
// in the path's length. A pattern whose expression does not compile never
// matches.
class PathPattern {
 public:
  explicit PathPattern(std::string_view pattern);
  ~PathPattern();
  PathPattern(PathPattern&&) noexcept;
  PathPattern& operator=(PathPattern&&) noexcept;

  bool Match(std::string_view path) const;
  bool Valid() const { return literal_ || re_ != nullptr; }
  // Plain text with no pattern character: matches only the same text.
  bool Literal() const { return literal_; }
  const std::string& Pattern() const { return pattern_; }

 private:
  std::string pattern_;
  bool literal_ = false;  // no special character: compared as plain text
  std::unique_ptr<re2::RE2> re_;
};

// One-off form: compiles the pattern and matches.
bool KeyMatch2(std::string_view path, std::string_view pattern);

}  // namespace kvz::utils::casbin
