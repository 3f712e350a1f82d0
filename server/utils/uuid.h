#pragma once
// A 16-byte UUID with its 36-character hyphenated text form.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace kvz {

class Uuid {
 public:
  using Bytes = std::array<uint8_t, 16>;

  Uuid() = default;  // the all-zero UUID
  explicit Uuid(const Bytes& b) : bytes_(b) {}

  // A random version 4 UUID (from the kernel's random source).
  static Uuid NewV4();
  // "xxxxxxxx-xxxx-xxxx-xxxx-xxxxxxxxxxxx" (any case), also bare 32 hex
  // digits, "{...}" and "urn:uuid:..." forms.
  static Result<Uuid> Parse(std::string_view text);

  std::string String() const;  // lower-case hyphenated form
  bool IsZero() const { return bytes_ == Bytes{}; }
  const Bytes& bytes() const { return bytes_; }

  friend bool operator==(const Uuid&, const Uuid&) = default;
  friend auto operator<=>(const Uuid&, const Uuid&) = default;

 private:
  Bytes bytes_{};
};

}  // namespace kvz
