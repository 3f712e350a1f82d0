/*
 * Derives and finishes table schemas from record fields. Find, IndexOf and FindField search the
 * column list linearly and return the first match. SnakeCase, Plural and ShortName turn record and
 * field names into table and column names, and SecretColumn flags columns by their name.
 * ApplyOptions fills one column from its semicolon-separated options text. FinishSchema then picks
 * the key, time-stamp and soft-delete columns once every column is collected.
 */
#include "utils/orm/schema.h"

#include <cctype>

namespace kvz::orm {

const ColumnDef* Schema::Find(std::string_view column) const {
  for (const auto& c : columns)
    if (c.name == column) return &c;
  return nullptr;
}

int Schema::IndexOf(std::string_view column) const {
  for (size_t i = 0; i < columns.size(); ++i)
    if (columns[i].name == column) return static_cast<int>(i);
  // Returns -1 when no column has the name.
  return -1;
}

const ColumnDef* Schema::FindField(std::string_view field) const {
  for (const auto& c : columns)
    if (c.field == field) return &c;
  // A field name wins over a column name; only when no field matches is the column name searched.
  return Find(field);
}

std::string SnakeCase(std::string_view n) {
  std::string out;
  auto up = [](char c) { return c >= 'A' && c <= 'Z'; };
  auto low = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
  for (size_t i = 0; i < n.size(); ++i) {
    char c = n[i];
    if (up(c)) {
      bool prev_low = i > 0 && low(n[i - 1]);
      // A capital ends a run of capitals when the next letter is lower case, so "HTTPServer" gives
      // "http_server" and "UserID" gives "user_id".
      bool run_end = i > 0 && up(n[i - 1]) && i + 1 < n.size() && n[i + 1] >= 'a' && n[i + 1] <= 'z';
      if (prev_low || run_end) out += '_';
      // Only ASCII capitals are lowered; any other character is copied unchanged.
      out += static_cast<char>(c - 'A' + 'a');
    } else {
      out += c;
    }
  }
  return out;
}

std::string Plural(std::string_view w) {
  std::string s(w);
  if (s.empty()) return s;
  auto ends = [&](std::string_view suf) { return s.size() >= suf.size() && s.compare(s.size() - suf.size(), suf.size(), suf) == 0; };
  char last = s.back();
  // A consonant before a final y drops the y: "city" becomes "cities", while "day" becomes "days".
  if (last == 'y' && s.size() > 1 && std::string_view("aeiou").find(s[s.size() - 2]) == std::string_view::npos)
    return s.substr(0, s.size() - 1) + "ies";
  // "box" becomes "boxes"; anything else just gains an s, as "user" becomes "users".
  if (ends("s") || ends("x") || ends("z") || ends("ch") || ends("sh")) return s + "es";
  return s + "s";
}

std::string ShortName(std::string_view q) {
  auto p = q.rfind("::");
  // "a::b::Item" gives "Item"; a name without "::" is returned whole.
  return std::string(p == std::string_view::npos ? q : q.substr(p + 2));
}

bool SecretColumn(std::string_view column) {
  std::string l;
  for (char c : column) l += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  auto ends = [&](std::string_view suf) { return l.size() >= suf.size() && l.compare(l.size() - suf.size(), suf.size(), suf) == 0; };
  // Matches case-insensitively: password, secret and token anywhere, key at the end (so
  // "api_key"), and "sk" only as the whole name.
  return l.find("password") != std::string::npos || l.find("secret") != std::string::npos || ends("key") ||
         l == "sk" || l.find("token") != std::string::npos;
}

void ApplyOptions(ColumnDef& c, std::string_view opts) {
  size_t pos = 0;
  // Items are split at ';', leading spaces are trimmed, and keys are lowercased while values keep
  // their case. "size:191; index" sets size 191 and adds an unnamed, non-unique index. Unknown
  // keys are ignored.
  while (pos <= opts.size()) {
    size_t end = opts.find(';', pos);
    if (end == std::string_view::npos) end = opts.size();
    std::string_view item = opts.substr(pos, end - pos);
    pos = end + 1;
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    if (item.empty()) {
      // Empty items are skipped; an empty options text ends here on the first pass.
      if (end == opts.size()) break;
      continue;
    }
    std::string_view key = item, val;
    auto colon = item.find(':');
    if (colon != std::string_view::npos) {
      key = item.substr(0, colon);
      val = item.substr(colon + 1);
    }
    std::string k;
    for (char ch : key) k += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    // std::stoi throws when the size value isn't a number.
    if (k == "size") c.size = std::stoi(std::string(val));
    else if (k == "type") c.sql_type = std::string(val);
    else if (k == "primarykey" || k == "primary_key") c.primary = true;
    else if (k == "autoincrement") c.auto_increment = true;
    else if (k == "not null") c.not_null = true;
    else if (k == "unique") c.unique = true;
    else if (k == "default") c.default_value = std::string(val);
    else if (k == "comment") c.comment = std::string(val);
    else if (k == "column") c.name = std::string(val);
    else if (k == "index") c.indexes.push_back({std::string(val), false});
    else if (k == "uniqueindex") c.indexes.push_back({std::string(val), true});
    else if (k == "secret") c.secret = true;
    else if (k == "softdelete") c.soft_delete = true;
    // The last item has no ';' after it, so the loop stops here instead of reading past the end.
    if (end == opts.size()) break;
  }
}

void FinishSchema(Schema& s) {
  for (size_t i = 0; i < s.columns.size(); ++i) {
    auto& c = s.columns[i];
    // The first column marked primary is the key; later marks stay set but don't become the
    // schema's key.
    if (c.primary && s.pk < 0) s.pk = static_cast<int>(i);
    if (SecretColumn(c.name)) c.secret = true;
    if (c.field == "CreatedAt" && c.type == ColType::Time) s.created_at = static_cast<int>(i);
    if (c.field == "UpdatedAt" && c.type == ColType::Time) s.updated_at = static_cast<int>(i);
    // Soft delete needs a nullable time column, and only the first such column counts.
    if (c.soft_delete && c.type == ColType::Time && c.nullable && s.deleted_at < 0) s.deleted_at = static_cast<int>(i);
  }
  if (s.pk < 0) {
    // A member named ID is the key when nothing else is marked.
    for (size_t i = 0; i < s.columns.size(); ++i) {
      if (s.columns[i].field == "ID") {
        s.pk = static_cast<int>(i);
        s.columns[i].primary = true;
        break;
      }
    }
  }
  if (s.pk >= 0) {
    auto& k = s.columns[static_cast<size_t>(s.pk)];
    // An integer key named ID counts up by itself.
    if (k.field == "ID" && (k.type == ColType::Int || k.type == ColType::Uint)) k.auto_increment = true;
  }
}

}  // namespace kvz::orm
