#pragma once
// Quoting and unescaping of texts: Quote puts a text in double quotes with
// a backslash escape for every double quote, backslash and non-printable
// byte, as error texts show values.
#include <string>
#include <string_view>

namespace kvz::utils {

std::string Quote(std::string_view s);

// Percent-decoding ("%XY" is a byte; with plus_is_space a "+" is a space,
// as in query components). A "%" that does not start a valid escape stays
// as it is; `valid`, when given, tells whether every escape was valid.
std::string PercentDecode(std::string_view s, bool plus_is_space = false, bool* valid = nullptr);

// The longest start of s of at most max bytes that ends on a character
// boundary of UTF-8 text (a byte that continues a character is never the
// first one left out).
std::string_view CutAtCharacter(std::string_view s, size_t max);

// A value for a log: s itself when it has at most max bytes, else its start
// (CutAtCharacter) followed by "...[cut, N bytes]" with N the whole size.
std::string CutForLog(std::string_view s, size_t max);

}  // namespace kvz::utils
