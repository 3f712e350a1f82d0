#pragma once
// Cron schedule texts.
//
// Five fields (minute, hour, day of month, month, day of week) or, with the
// seconds option, six (seconds first). A field is "*" or "?", a number or
// name, a range "a-b", any of these with a step "/n" ("a/n" runs from a to
// the field's maximum), or a comma-separated list of them. Months and week
// days also take their English three-letter names, in any case. When both
// day fields are restricted a day matching either runs; when one of them is
// "*" or "?" both must match.
//
// Descriptors are accepted in both forms: @yearly (@annually), @monthly,
// @weekly, @daily (@midnight), @hourly, and @every <duration> with a
// standard duration text, rounded down to whole seconds and at least one
// second.
//
// Times are computed in the host's local zone.
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>

#include "utils/error.h"

namespace kvz::timer {

using TimePoint = std::chrono::system_clock::time_point;

class Schedule {
 public:
  virtual ~Schedule() = default;
  // The first activation strictly after t, whole seconds; the zero time
  // point (TimePoint{}) when there is none within five years.
  virtual TimePoint Next(TimePoint t) const = 0;
};

// A field-based schedule: one bit per allowed value.
struct SpecSchedule final : Schedule {
  uint64_t second = 0, minute = 0, hour = 0, dom = 0, month = 0, dow = 0;
  TimePoint Next(TimePoint t) const override;
};

// "@every": a constant delay from the previous activation.
struct ConstantDelaySchedule final : Schedule {
  std::chrono::seconds delay{1};
  TimePoint Next(TimePoint t) const override;
};

// Parses a schedule text; with_seconds selects the six-field form.
Result<std::shared_ptr<const Schedule>> ParseSchedule(std::string_view spec, bool with_seconds);

}  // namespace kvz::timer
