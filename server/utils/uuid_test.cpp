/*
 * Checks that every accepted text form parses to one value that formats as the canonical
 * lower-case string, that malformed inputs fail, and that NewV4 sets the version and variant bits
 * and round-trips through Parse.
 */
#include "utils/uuid.h"

#include <gtest/gtest.h>

namespace kvz {
namespace {

TEST(Uuid, ParseAndFormat) {
  const char* canonical = "6ba7b810-9dad-11d1-80b4-00c04fd430c8";
  // The failing cases are an empty string, one digit short at 35 characters, a non-hyphen
  // separator at offset 8, and a non-hex final digit.
  struct { const char* in; bool ok; } cases[] = {
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c8", true},
      {"6BA7B810-9DAD-11D1-80B4-00C04FD430C8", true},
      {"{6ba7b810-9dad-11d1-80b4-00c04fd430c8}", true},
      {"urn:uuid:6ba7b810-9dad-11d1-80b4-00c04fd430c8", true},
      {"6ba7b8109dad11d180b400c04fd430c8", true},
      {"", false},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430c", false},
      {"6ba7b810x9dad-11d1-80b4-00c04fd430c8", false},
      {"6ba7b810-9dad-11d1-80b4-00c04fd430cg", false},
  };
  for (const auto& c : cases) {
    auto u = Uuid::Parse(c.in);
    EXPECT_EQ(u.ok(), c.ok) << c.in;
    if (u.ok()) {
      EXPECT_EQ(u->String(), canonical);
    }
  }
  EXPECT_EQ(Uuid().String(), "00000000-0000-0000-0000-000000000000");
}

TEST(Uuid, NewV4) {
  Uuid a = Uuid::NewV4(), b = Uuid::NewV4();
  EXPECT_NE(a, b);
  std::string s = a.String();
  // Offset 14 is the high nibble of byte 6, forced to 4; offset 19 is the high nibble of byte 8,
  // whose top bits 10 allow only 8, 9, a or b.
  EXPECT_EQ(s[14], '4');
  EXPECT_TRUE(s[19] == '8' || s[19] == '9' || s[19] == 'a' || s[19] == 'b');
  EXPECT_EQ(Uuid::Parse(s).value(), a);
}

}  // namespace
}  // namespace kvz
