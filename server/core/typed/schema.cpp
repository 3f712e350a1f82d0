/*
 * Holds the non-template parts of schema building: component names taken from a type's demangled
 * name, bounds read from rule tables, and the filter-key test. NameComponent records each name in
 * both maps of Components, so a record keeps one name across calls. AddRuleBounds fills
 * RequiredSet::bounds by field name, and ApplyBounds reads them back while each field's schema is
 * written.
 */
#include "core/typed/schema.h"

#include <cxxabi.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace kvz::typed {

namespace detail {

namespace {

// "typed_test" -> "TypedTest", "system" -> "System".
std::string Pascal(std::string_view s) {
  std::string out;
  bool up = true;
  for (char ch : s) {
    if (ch == '_') {
      up = true;
      continue;
    }
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(ch))) : ch;
    up = false;
  }
  return out;
}

}  // namespace

std::vector<std::string> QualifiedName(const std::type_info& t) {
  int status = 0;
  // The ABI call returns a malloc'd buffer, which is released with std::free; if demangling fails
  // (status not 0), the raw type_info name is used instead.
  std::unique_ptr<char, void (*)(void*)> d(abi::__cxa_demangle(t.name(), nullptr, nullptr, &status), std::free);
  std::string n = status == 0 && d ? std::string(d.get()) : std::string(t.name());
  // Template arguments name no record.
  n = n.substr(0, n.find('<'));
  std::vector<std::string> parts;
  size_t at = 0;
  // Splits on "::": "kvz::typed_test::other::Item" gives kvz, typed_test, other, Item, and the
  // erase below leaves typed_test, other, Item.
  while (true) {
    size_t next = n.find("::", at);
    parts.push_back(n.substr(at, next == std::string::npos ? std::string::npos : next - at));
    if (next == std::string::npos) break;
    at = next + 2;
  }
  // The project's own namespace and anonymous ones tell no record apart.
  std::erase_if(parts, [](const std::string& p) { return p == "kvz" || p.empty() || p[0] == '('; });
  return parts;
}

std::string NameComponent(Components& comps, const void* id, const std::type_info& t) {
  if (auto it = comps.names.find(id); it != comps.names.end()) return it->second;
  std::vector<std::string> parts = QualifiedName(t);
  if (parts.empty()) parts.push_back("Record");
  size_t i = parts.size() - 1;
  std::string name = Pascal(parts[i]);
  // Only a different record can hold a name; a record meeting its own name is not a clash.
  auto taken = [&](const std::string& n) {
    auto o = comps.owners.find(n);
    return o != comps.owners.end() && o->second != id;
  };
  while (taken(name) && i > 0) name = Pascal(parts[--i]) + name;
  // If the name is still owned after every namespace has been added, the bare name takes a counter
  // instead: Item2, Item3 and so on.
  for (int k = 2; taken(name); ++k) name = Pascal(parts.back()) + std::to_string(k);
  comps.owners[name] = id;
  comps.names[id] = name;
  return name;
}

bool IsFilter(const std::vector<std::string_view>& filters, std::string_view key) {
  return std::find(filters.begin(), filters.end(), key) != filters.end();
}

void ApplyBounds(record::ojson& schema, const std::map<std::string, Bounds, std::less<>>& bounds,
                 std::string_view field, bool not_empty) {
  if (!schema.is_object() || !schema.contains("type")) return;
  const std::string type = schema["type"].get<std::string>();
  const char* lo = nullptr;
  const char* hi = nullptr;
  bool number = false;
  if (type == "integer" || type == "number") {
    lo = "minimum";
    hi = "maximum";
    number = true;
  } else if (type == "string") {
    lo = "minLength";
    hi = "maxLength";
  } else if (type == "array") {
    lo = "minItems";
    hi = "maxItems";
  } else {
    return;
  }
  Bounds b;
  if (auto it = bounds.find(field); it != bounds.end()) b = it->second;
  // "notEmpty" refuses zero: a count or an id starts at 1.
  if (not_empty && number && !b.min) b.min = 1;
  auto put = [&](const char* key, double v) {
    // Only "number" keeps fractions; integer, length and size bounds are written as whole numbers.
    if (number && type == "number") schema[key] = v;
    else schema[key] = static_cast<int64_t>(v);
  };
  if (b.min) {
    double v = *b.min;
    // A length or a size has no exclusive form: "gt=2" is at least 3.
    if (b.min_exclusive && !number) v += 1;
    put(lo, v);
    if (b.min_exclusive && number) schema["exclusiveMinimum"] = true;
  }
  if (b.max) {
    double v = *b.max;
    if (b.max_exclusive && !number) v -= 1;
    put(hi, v);
    if (b.max_exclusive && number) schema["exclusiveMaximum"] = true;
  }
}

}  // namespace detail

void AddRuleBounds(RequiredSet& rs, std::string_view field, std::string_view rule) {
  // Only rules made of two letters, "=", then a value pass this check; "notEmpty" fails on its
  // third character and bounds nothing.
  if (rule.size() < 4 || rule[2] != '=') return;
  const std::string_view op = rule.substr(0, 2);
  const std::string arg(rule.substr(3));
  char* end = nullptr;
  double v = std::strtod(arg.c_str(), &end);
  // The whole argument must parse as a number, so "ge=1x" is skipped.
  if (end == arg.c_str() || *end != '\0') return;
  Bounds& b = rs.bounds[std::string(field)];
  // "eq=5" sets both ends to 5, neither of them exclusive.
  if (op == "ge" || op == "gt" || op == "eq") {
    b.min = v;
    b.min_exclusive = op == "gt";
  }
  if (op == "le" || op == "lt" || op == "eq") {
    b.max = v;
    b.max_exclusive = op == "lt";
  }
}

}  // namespace kvz::typed
