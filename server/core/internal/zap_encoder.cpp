/*
 * Turns log entries into single text lines. GetEncoder picks a JSON encoder or a tab-separated
 * console encoder from the zap section, and both share the same configuration built by
 * GetEncoderConfig. They also share the helpers for level text, the local time layout and field
 * values. JSON strings are escaped by the record codec, and values carried as raw JSON are
 * inserted as they are.
 */
#include "core/internal/zap_encoder.h"

#include <charconv>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "utils/record/json.h"

namespace kvz::core::internal {
namespace {

using global::Level;

// JSON has no literal for NaN or the infinities, so they are written as quoted strings.
void AppendFloat(std::string& out, double v) {
  if (std::isnan(v)) { out += "\"NaN\""; return; }
  if (std::isinf(v)) { out += v > 0 ? "\"+Inf\"" : "\"-Inf\""; return; }
  char buf[400];
  // With fixed format and no precision, to_chars gives the shortest text that reads back exactly,
  // never an exponent. So 0.1 gives "0.1", 100.0 gives "100", and 1e21 gives 22 digits. The
  // 400-byte buffer holds the longest such text, since the largest double has about 309 integer
  // digits.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

void AppendValue(std::string& out, const global::Field& f) {
  std::visit(
      [&](const auto& v) {
        using V = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<V, std::string>) record::AppendString(out, v);
        else if constexpr (std::is_same_v<V, bool>) out += v ? "true" : "false";
        else if constexpr (std::is_same_v<V, double>) AppendFloat(out, v);
        else if constexpr (std::is_same_v<V, global::Seconds>)
          AppendFloat(out, static_cast<double>(v.d.count()) / 1e9);
        else if constexpr (std::is_same_v<V, global::Json>) out += v.text.empty() ? "null" : v.text;
        else out += std::to_string(v);
      },
      f.value);
}

void AppendFields(std::string& out, const std::vector<global::Field>& fields, bool leading_comma) {
  // The JSON encoder passes true because the message field precedes the fields. FieldsJson passes
  // false because it starts a fresh object.
  bool comma = leading_comma;
  for (const auto& f : fields) {
    if (comma) out += ',';
    comma = true;
    record::AppendString(out, f.key);
    out += ':';
    AppendValue(out, f);
  }
}

std::string CallerText(const std::source_location& loc) {
  return fmt::format("{}:{}", loc.file_name(), loc.line());
}

class JsonEncoder : public Encoder {
 public:
  explicit JsonEncoder(EncoderConfig c) : c_(std::move(c)) {}
  std::string Encode(const global::Entry& e) const override {
    std::string out = "{";
    record::AppendString(out, c_.LevelKey);
    out += ':';
    record::AppendString(out, LevelText(e.level, c_.EncodeLevel));
    out += ',';
    record::AppendString(out, c_.TimeKey);
    out += ':';
    // The time goes through AppendString, so any characters in the prefix are escaped like any
    // other string.
    record::AppendString(out, CustomTimeEncoder(e.time, c_.TimePrefix));
    if (c_.WithCaller) {
      out += ',';
      record::AppendString(out, c_.CallerKey);
      out += ':';
      record::AppendString(out, CallerText(e.caller));
    }
    out += ',';
    record::AppendString(out, c_.MessageKey);
    out += ':';
    record::AppendString(out, e.message);
    AppendFields(out, e.fields, true);
    out += '}';
    out += c_.LineEnding;
    return out;
  }

 private:
  EncoderConfig c_;
};

class ConsoleEncoder : public Encoder {
 public:
  explicit ConsoleEncoder(EncoderConfig c) : c_(std::move(c)) {}
  std::string Encode(const global::Entry& e) const override {
    // Console layout: time, level, optional caller and message, separated by tabs, then the fields
    // as one JSON object only when there are any.
    std::string out = CustomTimeEncoder(e.time, c_.TimePrefix);
    out += '\t';
    out += LevelText(e.level, c_.EncodeLevel);
    if (c_.WithCaller) {
      out += '\t';
      out += CallerText(e.caller);
    }
    out += '\t';
    out += e.message;
    if (!e.fields.empty()) {
      out += '\t';
      out += FieldsJson(e.fields);
    }
    out += c_.LineEnding;
    return out;
  }

 private:
  EncoderConfig c_;
};

}  // namespace

std::string FieldsJson(const std::vector<global::Field>& fields) {
  std::string out = "{";
  AppendFields(out, fields, false);
  out += '}';
  return out;
}

std::string LevelText(Level l, config::LevelEncoder enc) {
  std::string text(global::LevelName(l));
  bool capital = enc == config::LevelEncoder::Capital || enc == config::LevelEncoder::CapitalColor;
  bool color = enc == config::LevelEncoder::LowercaseColor || enc == config::LevelEncoder::CapitalColor;
  // Assumes the level names are lowercase ASCII letters: each is shifted to upper case, so
  // "dpanic" becomes "DPANIC".
  if (capital)
    for (char& c : text) c = static_cast<char>(c - 'a' + 'A');
  if (!color) return text;
  // Each colored form wraps the text in an ANSI color sequence and a reset. Any level not listed
  // below, that is error, dpanic, panic and fatal, keeps red.
  int code = 31;  // red: error and above
  switch (l) {
    case Level::Debug: code = 35; break;  // magenta
    case Level::Info: code = 34; break;   // blue
    case Level::Warn: code = 33; break;   // yellow
    default: break;
  }
  return fmt::format("\x1b[{}m{}\x1b[0m", code, text);
}

std::string CustomTimeEncoder(std::chrono::system_clock::time_point t, std::string_view prefix) {
  using namespace std::chrono;
  auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count();
  int64_t sec = ms / 1000;
  int64_t milli = ms % 1000;
  // Division truncates toward zero, so an instant 1 ms before the epoch gives sec 0 and milli -1.
  // This step corrects it to sec -1 and milli 999.
  if (milli < 0) { milli += 1000; sec -= 1; }
  std::time_t tt = static_cast<std::time_t>(sec);
  std::tm tm{};
  // Uses the process's local zone as set by TZ, so the same instant prints differently under
  // different TZ values.
  localtime_r(&tt, &tm);
  return fmt::format("{}{:04d}/{:02d}/{:02d} - {:02d}:{:02d}:{:02d}.{:03d}", prefix, tm.tm_year + 1900, tm.tm_mon + 1,
                     tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, milli);
}

EncoderConfig GetEncoderConfig(const config::Zap& zap) {
  EncoderConfig c;
  c.StacktraceKey = zap.StacktraceKey;
  c.TimePrefix = zap.Prefix;
  // MessageKey, LevelKey, TimeKey and the line ending keep their struct defaults; only these four
  // come from the section.
  c.EncodeLevel = zap.ZapEncodeLevel();
  c.WithCaller = zap.ShowLine;
  return c;
}

std::unique_ptr<Encoder> GetEncoder(const config::Zap& zap) {
  // The match is case-sensitive: "JSON" or "Json" selects the console encoder.
  if (zap.Format == "json") return std::make_unique<JsonEncoder>(GetEncoderConfig(zap));
  return std::make_unique<ConsoleEncoder>(GetEncoderConfig(zap));
}

}  // namespace kvz::core::internal
