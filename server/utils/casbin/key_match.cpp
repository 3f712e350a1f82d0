#include "utils/casbin/key_match.h"

#include <re2/re2.h>

namespace kvz::utils::casbin {

std::string PatternToRegex(std::string_view pattern) {
  // Step 1: "/*" -> "/.*".
  std::string step1;
  step1.reserve(pattern.size() + 8);
  for (size_t i = 0; i < pattern.size(); ++i) {
    if (pattern[i] == '/' && i + 1 < pattern.size() && pattern[i + 1] == '*') {
      step1 += "/.*";
      ++i;
    } else {
      step1 += pattern[i];
    }
  }
  // Step 2: ":" with one or more characters other than "/" -> "[^/]+".
  std::string out;
  out.reserve(step1.size() + 8);
  for (size_t i = 0; i < step1.size();) {
    if (step1[i] == ':' && i + 1 < step1.size() && step1[i + 1] != '/') {
      size_t j = i + 1;
      while (j < step1.size() && step1[j] != '/') ++j;
      out += "[^/]+";
      i = j;
    } else {
      out += step1[i++];
    }
  }
  return out;
}

namespace {

// Characters that make a pattern more than plain text.
bool IsPlain(std::string_view p) {
  for (char c : p) {
    switch (c) {
      case '\\': case '.': case '+': case '*': case '?': case '(': case ')':
      case '|': case '[': case ']': case '{': case '}': case '^': case '$':
      case ':':
        return false;
      default:
        break;
    }
  }
  return true;
}

// Length of the valid UTF-8 sequence at s[i], or 0 when the byte there does
// not start one.
size_t Utf8SeqLen(std::string_view s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  size_t n;
  unsigned min;
  if (c >= 0xc2 && c <= 0xdf) { n = 2; min = 0x80; }
  else if (c >= 0xe0 && c <= 0xef) { n = 3; min = 0x800; }
  else if (c >= 0xf0 && c <= 0xf4) { n = 4; min = 0x10000; }
  else return 0;
  if (i + n > s.size()) return 0;
  unsigned cp = c & (0x7f >> n);
  for (size_t k = 1; k < n; ++k) {
    unsigned char cc = static_cast<unsigned char>(s[i + k]);
    if ((cc & 0xc0) != 0x80) return 0;
    cp = cp << 6 | (cc & 0x3f);
  }
  if (cp < min || cp > 0x10ffff || (cp >= 0xd800 && cp <= 0xdfff)) return 0;
  return n;
}

// Paths come from outside and need not be UTF-8. Each byte that is not part
// of a valid sequence is read as U+FFFD, so "." and "[^/]" still match it.
bool NeedsRepair(std::string_view s) {
  for (size_t i = 0; i < s.size();) {
    size_t n = Utf8SeqLen(s, i);
    if (n == 0) return true;
    i += n;
  }
  return false;
}

std::string Repair(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size();) {
    size_t n = Utf8SeqLen(s, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(s.substr(i, n));
      i += n;
    }
  }
  return out;
}

}  // namespace

PathPattern::PathPattern(std::string_view pattern) : pattern_(pattern) {
  if (IsPlain(pattern)) {
    literal_ = true;
    return;
  }
  RE2::Options opts;
  opts.set_log_errors(false);
  opts.set_never_capture(true);
  auto re = std::make_unique<RE2>(PatternToRegex(pattern), opts);
  if (re->ok()) re_ = std::move(re);
}

PathPattern::~PathPattern() = default;
PathPattern::PathPattern(PathPattern&&) noexcept = default;
PathPattern& PathPattern::operator=(PathPattern&&) noexcept = default;

bool PathPattern::Match(std::string_view path) const {
  if (literal_) return path == pattern_;
  if (!re_) return false;
  if (NeedsRepair(path)) {
    std::string fixed = Repair(path);
    return RE2::FullMatch(re2::StringPiece(fixed.data(), fixed.size()), *re_);
  }
  return RE2::FullMatch(re2::StringPiece(path.data(), path.size()), *re_);
}

bool KeyMatch2(std::string_view path, std::string_view pattern) {
  return PathPattern(pattern).Match(path);
}

}  // namespace kvz::utils::casbin
