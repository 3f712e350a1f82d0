#include "utils/record/json.h"


namespace kvz::record {
namespace {

template <class J>
bool HasWholeFloat(const J& j) {
  if (j.is_number_float()) {
    double d = j.template get<double>();
    return std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15;
  }
  if (j.is_structured())
    for (const auto& e : j)
      if (HasWholeFloat(e)) return true;
  return false;
}

template <class J>
void FixWholeFloats(J& j) {
  if (j.is_number_float()) {
    double d = j.template get<double>();
    if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 1e15) j = static_cast<int64_t>(d);
    return;
  }
  if (j.is_structured())
    for (auto& e : j) FixWholeFloats(e);
}

// Escapes what browsers could misread inside HTML and the two line
// separators JavaScript treats as line ends. Outside strings a JSON text
// never holds these characters, so a plain scan is safe.
std::string EscapeForPeers(const std::string& s) {
  std::string out;
  out.reserve(s.size() + 16);
  for (size_t i = 0; i < s.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c == '<') out += "\\u003c";
    else if (c == '>') out += "\\u003e";
    else if (c == '&') out += "\\u0026";
    else if (c == 0xE2 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
             (static_cast<unsigned char>(s[i + 2]) == 0xA8 || static_cast<unsigned char>(s[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(s[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
    } else out += static_cast<char>(c);
  }
  return out;
}

// The one serialisation of JSON text: compact, UTF-8 kept as it is, each
// invalid sequence replaced by U+FFFD rather than failing the whole text.
template <class J>
std::string Serialize(const J& j) {
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

template <class J>
std::string DumpImpl(const J& j) {
  if (!HasWholeFloat(j)) return EscapeForPeers(Serialize(j));
  J copy = j;
  FixWholeFloats(copy);
  return EscapeForPeers(Serialize(copy));
}

}  // namespace

std::string Dump(const ojson& j) { return DumpImpl(j); }
std::string Dump(const nlohmann::json& j) { return DumpImpl(j); }

void AppendString(std::string& out, std::string_view s) { out += Serialize(nlohmann::json(std::string(s))); }

namespace detail {

std::recursive_mutex& ShapeMutex() {
  static std::recursive_mutex m;
  return m;
}

const Shape* AnyShape() {
  static const Shape s{Shape::kAny, {}, nullptr};
  return &s;
}

const Shape* ScalarShape() {
  static const Shape s{Shape::kScalar, {}, nullptr};
  return &s;
}

}  // namespace detail

namespace {

using detail::Shape;
using json = nlohmann::json;

// Nesting beyond this is refused: nothing a record holds is that deep, and
// the tree's own recursive walks must not run out of stack.
constexpr size_t kMaxDepth = 10000;

// Builds the tree of the first JSON value from the parser's events, keeping
// only what the shape can use. Content that is dropped is only counted
// through, never stored.
class PrunedBuilder {
 public:
  PrunedBuilder(json& root, const Shape* shape) : root_(root), root_shape_(shape) {}

  bool null() { return Scalar(json(nullptr)); }
  bool boolean(bool v) { return Scalar(json(v)); }
  bool number_integer(json::number_integer_t v) { return Scalar(json(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return Scalar(json(v)); }
  bool number_float(json::number_float_t v, const std::string& text) {
    // The parser holds an integer literal as a double only when it lies
    // outside 64 bits. Below -2^63 it may still round to -2^63 itself,
    // which every signed field would take: one step further down keeps it
    // outside, as its text is. (Above, it never rounds below 2^64.)
    if (v == -0x1p63 && text.find_first_of(".eE") == std::string::npos) v = std::nextafter(v, -HUGE_VAL);
    return Scalar(json(v));
  }
  bool string(std::string& v) {
    if (skip_ > 0) return true;
    const Shape* s = Target();
    if (!s) return true;
    Place(json(std::move(v)));
    return true;
  }
  bool binary(json::binary_t&) { return true; }
  bool start_object(std::size_t) { return Open(json::object()); }
  bool start_array(std::size_t) { return Open(json::array()); }
  bool end_object() { return Close(); }
  bool end_array() { return Close(); }
  bool key(std::string& k) {
    if (skip_ > 0) return true;
    Frame& f = stack_.back();
    f.key = std::move(k);
    f.child = nullptr;
    switch (f.shape->kind) {
      case Shape::kAny: f.child = f.shape; break;
      case Shape::kMap: f.child = f.shape->elem; break;
      case Shape::kRecord:
        for (const auto& [name, sub] : f.shape->keys)
          if (EqualFoldAscii(name, f.key)) {
            f.child = sub;
            break;
          }
        break;
      default: break;
    }
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    error_ = ex.what();
    return false;
  }

  const std::string& error() const { return error_; }

 private:
  struct Frame {
    json* node;
    const Shape* shape;
    std::string key;              // objects: the member being read
    const Shape* child = nullptr;  // objects: its shape, null to drop it
  };

  // The shape of the value that starts now, or null when it is dropped.
  const Shape* Target() const {
    if (stack_.empty()) return root_shape_;
    const Frame& f = stack_.back();
    if (f.node->is_object()) return f.child;
    switch (f.shape->kind) {
      case Shape::kAny: return f.shape;
      case Shape::kList: return f.shape->elem;
      default: return nullptr;  // an array where none belongs: kept empty
    }
  }

  json* Place(json v) {
    if (stack_.empty()) {
      root_ = std::move(v);
      return &root_;
    }
    Frame& f = stack_.back();
    if (f.node->is_object()) {
      json& slot = (*f.node)[f.key];  // a repeated key: the last one wins
      slot = std::move(v);
      return &slot;
    }
    f.node->push_back(std::move(v));
    return &f.node->back();
  }

  bool Scalar(json v) {
    if (skip_ > 0) return true;
    if (!Target()) return true;
    Place(std::move(v));
    return true;
  }

  bool Open(json empty) {
    if (++depth_ > kMaxDepth) {
      error_ = "exceeded max depth";
      return false;
    }
    if (skip_ > 0) {
      ++skip_;
      return true;
    }
    const Shape* s = Target();
    if (!s) {
      skip_ = 1;
      return true;
    }
    json* node = Place(std::move(empty));
    stack_.push_back({node, s, {}, nullptr});
    return true;
  }

  bool Close() {
    --depth_;
    if (skip_ > 0) {
      --skip_;
      return true;
    }
    stack_.pop_back();
    return true;
  }

  json& root_;
  const Shape* root_shape_;
  std::vector<Frame> stack_;
  size_t skip_ = 0;
  size_t depth_ = 0;
  std::string error_;
};

}  // namespace

Result<nlohmann::json> ParseBodyAs(std::string_view body, const detail::Shape* shape) {
  size_t i = 0;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r')) ++i;
  if (i == body.size()) return Error("EOF", "json");
  nlohmann::json j;
  PrunedBuilder b(j, shape);
  // Not strict: the first value is read and whatever follows it ignored.
  bool ok = nlohmann::json::sax_parse(body.begin() + static_cast<std::ptrdiff_t>(i), body.end(), &b,
                                      nlohmann::json::input_format_t::json, false);
  if (!ok) {
    const std::string& what = b.error();
    if (what.find("unexpected end of input") != std::string::npos) return Error("unexpected EOF", "json");
    auto p = what.find("] ");
    return Error(p == std::string::npos ? what : what.substr(p + 2), "json");
  }
  return j;
}

Result<nlohmann::json> ParseBody(std::string_view body) { return ParseBodyAs(body, detail::AnyShape()); }

}  // namespace kvz::record
