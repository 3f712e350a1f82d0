#pragma once
// Duration texts: the token settings (a leading day count such as "7d" is
// allowed) and the "1h2m3.5s" form written back to peers.
#include <chrono>
#include <string>
#include <string_view>

#include "utils/error.h"

namespace kvz::utils {

// A standard duration text: an optionally signed sequence of decimal numbers,
// each with an optional fraction and a unit among ns, us, µs, ms, s, m, h
// ("90m", "1h30m", "-1.5s", "0").
Result<std::chrono::nanoseconds> ParseStdDuration(std::string_view text);

// The token-setting form. Blanks around the text are ignored; a standard
// duration text is read as such; a text without "d" is otherwise a bare
// integer of nanoseconds; a text with "d" is a day count before the first
// "d" (0 when it does not parse) plus an optional standard duration after
// it, and never fails.
Result<std::chrono::nanoseconds> ParseDuration(std::string_view text);

// The shortest text that reads back as the same duration: "1m30s", "2h0m0s",
// "1.5s", "100ms", "1µs", "0s".
std::string FormatDuration(std::chrono::nanoseconds d);

}  // namespace kvz::utils
