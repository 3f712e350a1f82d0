/*
 * Parses and runs a small text-template language over JSON data. Parse first splits the source
 * into plain text and action pieces with Split, applying "{{- " and " -}}" trims and dropping
 * comments. TreeBuilder then lexes each action, lets PipeParser turn it into Pipeline, Command and
 * Operand values, and nests if, range and with bodies into a Node tree. Execute walks that tree
 * with Exec, which appends to one output string and evaluates each command against the current dot
 * value, the root data and a stack of variables. Nesting of parentheses and control actions shares
 * one depth counter capped by kMaxDepth, and exceptions in Parse or Execute come back as errors.
 */
#include "utils/tmpl/template.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "utils/file_operations.h"

namespace kvz::tmpl {

using json = nlohmann::json;

// ---- the tree ----

struct Pipeline;

// One argument of a command, for example "$x.a.b" becomes kVar with var "x" and fields {a, b},
// while "(f).a" becomes kSub with sub set and fields {a}.
struct Operand {
  enum class Kind { kField, kVar, kLiteral, kFunc, kSub } kind = Kind::kLiteral;
  std::string var;                  // kVar: the name without "$" ("" for "$"); kFunc: the name
  std::vector<std::string> fields;  // kField / kVar: the chain after the base
  json literal;                     // kLiteral
  std::shared_ptr<Pipeline> sub;    // kSub
  std::string text;                 // as written, for error texts
};

// The first operand is the function or value; any others are its arguments.
struct Command {
  std::vector<Operand> args;
};

// The stages of one action, separated by "|". Each stage's value is passed as the last argument of
// the next stage. decl holds at most two names, since longer lists are rejected by PipeParser.
struct Pipeline {
  std::vector<std::string> decl;  // declared or assigned variables
  bool assign = false;            // "=" rather than ":="
  std::vector<Command> cmds;
  std::string text;
};

// A parse tree node. The body and else_body of a control node are kList nodes, and line is the
// source line used in execution errors.
struct Node {
  enum class Kind { kList, kText, kAction, kIf, kRange, kWith } kind = Kind::kList;
  int line = 1;
  std::string text;                    // kText
  std::shared_ptr<Pipeline> pipe;      // kAction, kIf, kRange, kWith
  std::vector<std::shared_ptr<Node>> list;  // kList; the body of a control node
  std::shared_ptr<Node> body, else_body;    // control nodes
};

namespace {

// Formats parse errors as "template: name:line: reason".
Error ParseError(const std::string& name, int line, const std::string& reason) {
  return Error("template: " + name + ":" + std::to_string(line) + ": " + reason);
}

// How deep parentheses and control actions may nest, together. Parsing,
// running and freeing the tree each walk it recursively; the shipped
// templates nest a handful of levels, and no template nests deeper than
// this at the cost of the stack.
constexpr int kMaxDepth = 100;
// PipeParser and TreeBuilder both report this text when their shared depth count passes kMaxDepth.
constexpr const char* kDepthError = "max expression depth exceeded";

// The whitespace that trim markers remove and that separates tokens.
bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
// Bytes from 0x80 up count as identifier characters, so UTF-8 names are never split inside a
// character.
bool IsIdentChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// One piece of the source: plain text, or the inside of an action.
struct Piece {
  bool action = false;
  std::string text;
  // The line on which the piece starts, counting from 1.
  int line = 1;
};

// Counts newline characters only; the line counters advance by this amount.
int CountLines(std::string_view s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

// Splits the source into text and actions, applying the trim markers and
// dropping comments.
Result<std::vector<Piece>> Split(const std::string& name, std::string_view src) {
  std::vector<Piece> out;
  size_t pos = 0;
  int line = 1;
  bool trim_next = false;
  // The loop ends only through the break below, once no "{{" remains; the <= lets a source that
  // ends right after "}}" make one last pass with empty text.
  while (pos <= src.size()) {
    size_t open = src.find("{{", pos);
    std::string text(src.substr(pos, open == std::string_view::npos ? std::string_view::npos : open - pos));
    int text_line = line;
    // Lines are counted before any trim, so whitespace removed by a trim still advances the line
    // numbers of the pieces after it.
    line += CountLines(text);
    // A preceding " -}}" strips all leading whitespace of this text, newlines included.
    if (trim_next) {
      size_t i = 0;
      while (i < text.size() && IsSpace(text[i])) ++i;
      text.erase(0, i);
      trim_next = false;
    }
    if (open == std::string_view::npos) {
      if (!text.empty()) out.push_back({false, text, text_line});
      break;
    }
    size_t start = open + 2;
    // The trim needs "{{-" followed by whitespace, so "{{-3}}" stays the number -3 rather than
    // becoming a trim.
    bool trim_left = start + 1 < src.size() && src[start] == '-' && IsSpace(src[start + 1]);
    if (trim_left) {
      while (!text.empty() && IsSpace(text.back())) text.pop_back();
      // Skips the "-" and the space after it, so the action text starts after the marker.
      start += 2;
    }
    if (!text.empty()) out.push_back({false, text, text_line});
    // Find the closing braces, skipping quoted texts and comments.
    size_t i = start;
    while (i < src.size() && IsSpace(src[i])) ++i;
    bool comment = src.substr(i, 2) == "/*";
    size_t close = std::string_view::npos;
    if (comment) {
      size_t end = src.find("*/", i + 2);
      if (end == std::string_view::npos) return ParseError(name, line, "unclosed comment");
      size_t j = end + 2;
      while (j < src.size() && IsSpace(src[j])) ++j;
      if (src.substr(j, 3) == "-}}") close = j;
      else if (src.substr(j, 2) == "}}") close = j;
      else return ParseError(name, line, "comment ends before closing delimiter");
    } else {
      // Scans for "}}" while skipping quoted text. Inside double and single quotes a backslash
      // skips the next character, while backquoted text has no escapes.
      char quote = 0;
      for (; i < src.size(); ++i) {
        char c = src[i];
        if (quote) {
          if (c == '\\' && quote != '`') { ++i; continue; }
          if (c == quote) quote = 0;
          continue;
        }
        if (c == '"' || c == '`' || c == '\'') { quote = c; continue; }
        if (c == '}' && i + 1 < src.size() && src[i + 1] == '}') { close = i; break; }
      }
      if (close == std::string_view::npos) return ParseError(name, line, "unclosed action");
    }
    size_t inner_end = close;
    bool trim_right = false;
    // A " -}}" marker needs whitespace before the "-". For example, in "{{ .x -}}" the inner text
    // is " .x " and the whitespace after the action is trimmed.
    if (close > start && src[close - 1] == '-' && close >= 2 && IsSpace(src[close - 2])) {
      trim_right = true;
      inner_end = close - 1;
    } else if (comment && src.substr(close, 3) == "-}}") {
      trim_right = true;
    }
    // For a comment ending in "-}}", close points at the "-", so three characters are skipped
    // instead of two.
    size_t after = close + (comment && src.substr(close, 3) == "-}}" ? 3 : 2);
    // Comments leave no piece behind, only their trim effects.
    if (!comment) out.push_back({true, std::string(src.substr(start, inner_end - start)), line});
    // Newlines inside the action are counted too, so the next text starts on the right line.
    line += CountLines(src.substr(open, after - open));
    trim_next = trim_right;
    pos = after;
  }
  return out;
}

// ---- tokens of one action ----

struct Token {
  // glued marks a "." or "$" token that directly follows ")". This is how "(x).f" applies the
  // chain to the parenthesized value, while "(x) .f" is a separate argument.
  enum class Kind { kIdent, kField, kVar, kString, kNumber, kLParen, kRParen, kPipe, kDeclare, kAssign, kComma } kind;
  std::string text;
  json value = json();  // kString / kNumber
  bool glued = false;    // no space before it
};

// Decodes a quoted literal, including its quotes: s[0] and the last character are skipped. Escapes
// are expanded into bytes, and malformed ones give parse errors.
Result<std::string> Unquote(const std::string& name, int line, std::string_view s) {
  std::string out;
  for (size_t i = 1; i + 1 < s.size(); ++i) {
    char c = s[i];
    if (c != '\\') { out += c; continue; }
    // The escape letter must come before the closing quote, so a backslash right before the
    // closing quote is an error.
    if (++i + 1 > s.size() - 1) return ParseError(name, line, "bad escape in quoted text");
    // The digits after the escape letter, as a number, when there are
    // exactly n of them in that base before the closing quote.
    auto digits = [&](size_t n, int base) -> std::optional<uint32_t> {
      // All n digits must lie before the closing quote, so in "\x4" the second hex digit would be
      // the quote and the escape fails.
      if (i + n >= s.size() - 1) return std::nullopt;  // never the closing quote
      uint32_t v = 0;
      for (size_t k = 1; k <= n; ++k) {
        char d = s[i + k];
        // Characters that are not hex digits map to 99, which is at least any base and so fails
        // the check below.
        int x = d >= '0' && d <= '9' ? d - '0' : d >= 'a' && d <= 'f' ? d - 'a' + 10 : d >= 'A' && d <= 'F' ? d - 'A' + 10 : 99;
        if (x >= base) return std::nullopt;
        v = v * static_cast<uint32_t>(base) + static_cast<uint32_t>(x);
      }
      // Moves i onto the last digit; the outer loop's ++i then steps past it.
      i += n;
      return v;
    };
    switch (s[i]) {
      case 'n': out += '\n'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'a': out += '\a'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'v': out += '\v'; break;
      case '\\': out += '\\'; break;
      case '"': out += '"'; break;
      case '\'': out += '\''; break;
      case 'x': {
        auto v = digits(2, 16);
        if (!v) return ParseError(name, line, "bad escape \\x in quoted text");
        out += static_cast<char>(*v);
        break;
      }
      case 'u':
      case 'U': {
        auto v = digits(s[i] == 'u' ? 4 : 8, 16);
        // Values above U+10FFFF and the surrogate range cannot be encoded as UTF-8 and are
        // rejected.
        if (!v || *v > 0x10FFFF || (*v >= 0xD800 && *v <= 0xDFFF))
          return ParseError(name, line, "bad escape in quoted text");
        uint32_t cp = *v;
        if (cp < 0x80) {
          out += static_cast<char>(cp);
        } else if (cp < 0x800) {
          out += static_cast<char>(0xC0 | (cp >> 6));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
          out += static_cast<char>(0xE0 | (cp >> 12));
          out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
          out += static_cast<char>(0xF0 | (cp >> 18));
          out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
          out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
          out += static_cast<char>(0x80 | (cp & 0x3F));
        }
        break;
      }
      default:
        if (s[i] >= '0' && s[i] <= '7') {
          // Octal escapes take three digits counted from the escape letter itself, so "\101" gives
          // byte 65.
          --i;  // the first digit is one of the three
          auto v = digits(3, 8);
          if (v && *v <= 0xFF) {
            out += static_cast<char>(*v);
            break;
          }
          ++i;
          // Without three octal digits, only a "\0" is accepted, and it gives a single NUL byte.
          if (s[i] == '0') {  // a lone \0, as the shipped templates have always read it
            out += '\0';
            break;
          }
        }
        return ParseError(name, line, std::string("unknown escape \\") + s[i]);
    }
  }
  return out;
}

// Turns one action's inner text into tokens. The kinds are identifiers, ".a.b" fields, "$x.a"
// variables, strings, numbers, punctuation, ":=" and "=". Any other character is a parse error.
Result<std::vector<Token>> Lex(const std::string& name, int line, std::string_view s) {
  std::vector<Token> out;
  size_t i = 0;
  while (i < s.size()) {
    char c = s[i];
    if (IsSpace(c)) { ++i; continue; }
    if (c == '(') { out.push_back({Token::Kind::kLParen, "("}); ++i; continue; }
    if (c == ')') { out.push_back({Token::Kind::kRParen, ")"}); ++i; continue; }
    if (c == '|') { out.push_back({Token::Kind::kPipe, "|"}); ++i; continue; }
    if (c == ',') { out.push_back({Token::Kind::kComma, ","}); ++i; continue; }
    // ":=" is matched before "=", and a ":" on its own falls through to the error at the end.
    if (c == ':' && i + 1 < s.size() && s[i + 1] == '=') { out.push_back({Token::Kind::kDeclare, ":="}); i += 2; continue; }
    if (c == '=') { out.push_back({Token::Kind::kAssign, "="}); ++i; continue; }
    if (c == '"' || c == '`') {
      size_t j = i + 1;
      while (j < s.size() && s[j] != c) j += (c == '"' && s[j] == '\\') ? 2 : 1;
      if (j >= s.size()) return ParseError(name, line, "unterminated quoted string");
      std::string raw(s.substr(i, j + 1 - i));
      Token t{Token::Kind::kString, raw};
      // Backquoted text is taken verbatim, without its backquotes.
      if (c == '`') t.value = raw.substr(1, raw.size() - 2);
      else {
        auto u = Unquote(name, line, raw);
        if (!u.ok()) return u.error();
        t.value = *u;
      }
      out.push_back(std::move(t));
      i = j + 1;
      continue;
    }
    // A character constant becomes an integer token holding the first byte of its decoded text, so
    // 'a' gives 97 and '\n' gives 10. An empty '' is rejected.
    if (c == '\'') {
      size_t j = s.find('\'', i + 1);
      if (j == std::string_view::npos || j == i + 1) return ParseError(name, line, "bad character constant");
      auto u = Unquote(name, line, s.substr(i, j + 1 - i));
      if (!u.ok() || u->empty()) return ParseError(name, line, "bad character constant");
      out.push_back({Token::Kind::kNumber, std::string(s.substr(i, j + 1 - i)), json(static_cast<int64_t>(static_cast<unsigned char>((*u)[0])))});
      i = j + 1;
      continue;
    }
    if (c == '.' || c == '$') {
      bool glued = i > 0 && s[i - 1] == ')';
      size_t j = i + 1;
      while (j < s.size() && (IsIdentChar(s[j]) || s[j] == '.')) ++j;
      std::string text(s.substr(i, j - i));
      // ".5" is rejected as a number instead of being read as a field named 5.
      if (c == '.' && text.size() > 1 && text[1] >= '0' && text[1] <= '9')
        return ParseError(name, line, "bad number syntax: " + text);
      out.push_back({c == '.' ? Token::Kind::kField : Token::Kind::kVar, text, json(), glued});
      i = j;
      continue;
    }
    // A sign counts only when a digit follows. The run continues over identifier characters and
    // dots, so "1.5", "0x1F" and "12ab" are each read as one token.
    if ((c >= '0' && c <= '9') || ((c == '-' || c == '+') && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9')) {
      size_t j = i + 1;
      while (j < s.size() && (IsIdentChar(s[j]) || s[j] == '.')) ++j;
      std::string text(s.substr(i, j - i));
      Token t{Token::Kind::kNumber, text};
      try {
        // A token with ".", "e" or "E" is read as a double unless it contains "0x", so "0x1e"
        // stays the integer 30.
        if (text.find_first_of(".eE") != std::string::npos && text.find("0x") == std::string::npos) t.value = std::stod(text);
        else {
          size_t used = 0;
          // Base 0 accepts hex and octal prefixes, so "010" is 8. The whole text must be used,
          // which rejects "12ab".
          long long v = std::stoll(text, &used, 0);
          if (used != text.size()) return ParseError(name, line, "bad number syntax: " + text);
          t.value = static_cast<int64_t>(v);
        }
      } catch (...) {
        // stod and stoll throw when nothing converts or the value is out of range; both cases
        // become this error.
        return ParseError(name, line, "bad number syntax: " + text);
      }
      out.push_back(std::move(t));
      i = j;
      continue;
    }
    if (IsIdentChar(c)) {
      size_t j = i;
      while (j < s.size() && IsIdentChar(s[j])) ++j;
      out.push_back({Token::Kind::kIdent, std::string(s.substr(i, j - i))});
      i = j;
      continue;
    }
    return ParseError(name, line, std::string("unexpected \"") + c + "\" in command");
  }
  return out;
}

// The function names accepted at parse time. Call must handle every name listed here.
const std::vector<std::string>& Functions() {
  static const std::vector<std::string> f = {"and", "or", "not", "eq", "ne", "lt", "le", "gt", "ge",
                                             "len", "index", "print", "printf", "println"};
  return f;
}

// Recursive descent over the tokens of one action, with pos_ as the cursor. depth_ starts at the
// depth of the enclosing control actions, so parentheses add to the same count.
class PipeParser {
 public:
  PipeParser(const std::string& name, int line, std::vector<Token> toks, int depth = 0)
      : name_(name), line_(line), toks_(std::move(toks)), depth_(depth) {}

  // allow_decl lets the pipeline start with "$x :=", "$x =" or "$i, $v :="; if actions pass false.
  Result<std::shared_ptr<Pipeline>> Parse(bool allow_decl) {
    auto p = std::make_shared<Pipeline>();
    // The tokens joined by single spaces, kept as text for error messages.
    for (const auto& t : toks_) p->text += (p->text.empty() ? "" : " ") + t.text;
    if (allow_decl) {
      // "$x :=", "$x =", "$i, $v :="
      size_t k = 0;
      std::vector<std::string> vars;
      // Collects plain "$name" tokens separated by commas. If no ":=" or "=" follows them, pos_
      // stays at 0 and they are parsed again as ordinary operands.
      while (k < toks_.size() && toks_[k].kind == Token::Kind::kVar && toks_[k].text.find('.', 1) == std::string::npos) {
        vars.push_back(toks_[k].text.substr(1));
        ++k;
        if (k < toks_.size() && toks_[k].kind == Token::Kind::kComma) { ++k; continue; }
        break;
      }
      if (!vars.empty() && k < toks_.size() &&
          (toks_[k].kind == Token::Kind::kDeclare || toks_[k].kind == Token::Kind::kAssign)) {
        // For example "$a, $b, $c := ." fails here.
        if (vars.size() > 2) return Fail("too many declarations");
        p->decl = vars;
        p->assign = toks_[k].kind == Token::Kind::kAssign;
        pos_ = k + 1;
      }
    }
    auto st = ParseCommands(*p, false);
    if (!st.ok()) return st.error();
    if (pos_ != toks_.size()) return Fail("unexpected \"" + toks_[pos_].text + "\" in operand");
    if (p->cmds.empty()) return Fail("missing value for command");
    return p;
  }

 private:
  Error Fail(const std::string& r) const { return ParseError(name_, line_, r); }

  // Reads stages separated by "|". Inside parentheses it stops at ")" and leaves it for the
  // caller. An empty stage or a "|" with nothing after it is an error.
  Status ParseCommands(Pipeline& p, bool in_paren) {
    while (pos_ < toks_.size()) {
      if (in_paren && toks_[pos_].kind == Token::Kind::kRParen) break;
      Command cmd;
      while (pos_ < toks_.size() && toks_[pos_].kind != Token::Kind::kPipe &&
             !(in_paren && toks_[pos_].kind == Token::Kind::kRParen)) {
        auto op = ParseOperand();
        if (!op.ok()) return op.error();
        cmd.args.push_back(std::move(*op));
      }
      if (cmd.args.empty()) return Fail("missing command");
      p.cmds.push_back(std::move(cmd));
      if (pos_ < toks_.size() && toks_[pos_].kind == Token::Kind::kPipe) {
        ++pos_;
        if (pos_ >= toks_.size() || (in_paren && toks_[pos_].kind == Token::Kind::kRParen))
          return Fail("missing command after |");
      }
    }
    return Ok();
  }

  // Splits text from `from` on dots and drops empty parts, so "$x.a.b" from 2 gives {a, b} and "."
  // gives an empty chain.
  static std::vector<std::string> Chain(const std::string& text, size_t from) {
    std::vector<std::string> out;
    std::string cur;
    for (size_t i = from; i < text.size(); ++i) {
      if (text[i] == '.') {
        if (!cur.empty()) out.push_back(cur);
        cur.clear();
      } else {
        cur += text[i];
      }
    }
    if (!cur.empty()) out.push_back(cur);
    return out;
  }

  // Consumes one token, or a whole parenthesized group, and builds its operand.
  Result<Operand> ParseOperand() {
    const Token& t = toks_[pos_++];
    Operand op;
    op.text = t.text;
    switch (t.kind) {
      case Token::Kind::kField:
        op.kind = Operand::Kind::kField;
        op.fields = Chain(t.text, 0);
        return op;
      case Token::Kind::kVar: {
        op.kind = Operand::Kind::kVar;
        size_t dot = t.text.find('.', 1);
        // The name runs from after "$" to the first dot. "$" on its own gives an empty name, which
        // Exec reads as the root data.
        op.var = t.text.substr(1, dot == std::string::npos ? std::string::npos : dot - 1);
        if (dot != std::string::npos) op.fields = Chain(t.text, dot);
        return op;
      }
      case Token::Kind::kString:
      case Token::Kind::kNumber:
        op.kind = Operand::Kind::kLiteral;
        op.literal = t.value;
        return op;
      case Token::Kind::kIdent:
        if (t.text == "true" || t.text == "false") {
          op.kind = Operand::Kind::kLiteral;
          op.literal = t.text == "true";
          return op;
        }
        if (t.text == "nil") {
          op.kind = Operand::Kind::kLiteral;
          op.literal = nullptr;
          return op;
        }
        // Unknown identifiers fail at parse time, so Call never meets an unlisted name from a
        // parsed tree.
        if (std::find(Functions().begin(), Functions().end(), t.text) == Functions().end())
          return Fail("function \"" + t.text + "\" not defined");
        op.kind = Operand::Kind::kFunc;
        op.var = t.text;
        return op;
      case Token::Kind::kLParen: {
        // The depth is checked before the recursive descent into the parentheses and is restored
        // once the group is parsed.
        if (++depth_ > kMaxDepth) return Fail(kDepthError);
        auto sub = std::make_shared<Pipeline>();
        auto st = ParseCommands(*sub, true);
        --depth_;
        if (!st.ok()) return st.error();
        if (pos_ >= toks_.size() || toks_[pos_].kind != Token::Kind::kRParen) return Fail("unclosed left paren");
        ++pos_;
        // "()" with nothing inside is rejected.
        if (sub->cmds.empty()) return Fail("missing value for parenthesized pipeline");
        op.kind = Operand::Kind::kSub;
        op.sub = sub;
        op.text = "(...)";
        // "(pipeline).Field": the chain applies to the pipeline's value.
        if (pos_ < toks_.size() && toks_[pos_].kind == Token::Kind::kField && toks_[pos_].glued) {
          // A field glued to ")" belongs to this operand, so its chain is applied to the
          // pipeline's value.
          op.fields = Chain(toks_[pos_].text, 0);
          op.text += toks_[pos_].text;
          ++pos_;
        }
        return op;
      }
      default:
        return Fail("unexpected \"" + t.text + "\" in operand");
    }
  }

  // Held by reference, so the name passed in must outlive the parser.
  const std::string& name_;
  int line_;
  std::vector<Token> toks_;
  size_t pos_ = 0;
  int depth_;  // the enclosing control actions' and parentheses' nesting
};

// Builds the tree from the pieces.
class TreeBuilder {
 public:
  // Consumes the pieces in order through pos_. ParseList and ParseControl recurse into each other
  // for nested bodies.
  TreeBuilder(const std::string& name, std::vector<Piece> pieces) : name_(name), pieces_(std::move(pieces)) {}

  // The top-level list must run to the last piece. A stray {{end}} or {{else}} makes ParseList
  // stop early, and it is reported with the line of the last piece read.
  Result<std::shared_ptr<Node>> Build() {
    std::string stop;
    auto list = ParseList(stop);
    if (!list.ok()) return list.error();
    if (!stop.empty()) return ParseError(name_, last_line_, "unexpected {{" + stop + "}}");
    return list;
  }

 private:
  // Parses nodes until {{end}} or {{else ...}} (named in `stop`, the
  // remaining words of an else action in `rest_`).
  Result<std::shared_ptr<Node>> ParseList(std::string& stop) {
    auto list = std::make_shared<Node>();
    list->kind = Node::Kind::kList;
    while (pos_ < pieces_.size()) {
      const Piece& p = pieces_[pos_++];
      last_line_ = p.line;
      if (!p.action) {
        auto n = std::make_shared<Node>();
        n->kind = Node::Kind::kText;
        n->text = p.text;
        n->line = p.line;
        list->list.push_back(n);
        continue;
      }
      auto toks = Lex(name_, p.line, p.text);
      if (!toks.ok()) return toks.error();
      // "{{}}" and "{{ }}" are rejected.
      if (toks->empty()) return ParseError(name_, p.line, "missing value for command");
      const Token& first = toks->front();
      if (first.kind == Token::Kind::kIdent) {
        const std::string& kw = first.text;
        if (kw == "end") {
          // "{{end x}}" is rejected.
          if (toks->size() != 1) return ParseError(name_, p.line, "unexpected tokens after end");
          stop = "end";
          return list;
        }
        if (kw == "else") {
          stop = "else";
          // The words after "else" are kept for ParseControl, which decides between a plain else
          // and an "else if" or "else with".
          rest_.assign(toks->begin() + 1, toks->end());
          return list;
        }
        if (kw == "if" || kw == "range" || kw == "with") {
          std::vector<Token> rest(toks->begin() + 1, toks->end());
          auto n = ParseControl(kw, p.line, std::move(rest));
          if (!n.ok()) return n.error();
          list->list.push_back(*n);
          continue;
        }
        if (kw == "define" || kw == "template" || kw == "block" || kw == "break" || kw == "continue")
          return ParseError(name_, p.line, "\"" + kw + "\" is not supported");
      }
      // Any other action, including one that starts with a function name or a declaration, becomes
      // a kAction node.
      PipeParser pp(name_, p.line, std::move(*toks), depth_);
      auto pipe = pp.Parse(true);
      if (!pipe.ok()) return pipe.error();
      auto n = std::make_shared<Node>();
      n->kind = Node::Kind::kAction;
      n->pipe = *pipe;
      n->line = p.line;
      list->list.push_back(n);
    }
    return list;
  }

  Result<std::shared_ptr<Node>> ParseControl(const std::string& kw, int line, std::vector<Token> toks) {
    if (toks.empty()) return ParseError(name_, line, "missing value for " + kw);
    // An "else if" chain nests as deep as it is long.
    if (depth_ + 1 > kMaxDepth) return ParseError(name_, line, kDepthError);
    // Raises depth_ for this node's pipeline and bodies, and restores it on every return path,
    // errors included.
    struct Deeper {
      int& d;
      explicit Deeper(int& x) : d(x) { ++d; }
      ~Deeper() { --d; }
    } deeper(depth_);
    PipeParser pp(name_, line, std::move(toks), depth_);
    // if pipelines may not declare variables; range and with pipelines may.
    auto pipe = pp.Parse(kw != "if");
    if (!pipe.ok()) return pipe.error();
    auto n = std::make_shared<Node>();
    n->kind = kw == "if" ? Node::Kind::kIf : kw == "range" ? Node::Kind::kRange : Node::Kind::kWith;
    n->pipe = *pipe;
    n->line = line;
    std::string stop;
    auto body = ParseList(stop);
    if (!body.ok()) return body.error();
    n->body = *body;
    // The pieces ran out before an {{end}} or {{else}}.
    if (stop.empty()) return ParseError(name_, line, "unexpected EOF");
    if (stop == "else") {
      // The moved-from vector is cleared so it is left in a known empty state.
      std::vector<Token> rest = std::move(rest_);
      rest_.clear();
      if (!rest.empty()) {
        // "else if ..." / "else with ...": a nested control node that
        // consumes the shared {{end}}.
        if (rest.front().kind != Token::Kind::kIdent || (rest.front().text != "if" && rest.front().text != "with"))
          return ParseError(name_, last_line_, "unexpected tokens after else");
        std::string kw2 = rest.front().text;
        rest.erase(rest.begin());
        // The nested node's ParseList consumes the one shared {{end}}. So "{{if a}}x{{else if
        // b}}y{{end}}" becomes If(a) with body x and an else list holding If(b) with body y.
        auto nested = ParseControl(kw2, last_line_, std::move(rest));
        if (!nested.ok()) return nested.error();
        auto eb = std::make_shared<Node>();
        eb->kind = Node::Kind::kList;
        eb->list.push_back(*nested);
        n->else_body = eb;
        return n;
      }
      std::string stop2;
      auto eb = ParseList(stop2);
      if (!eb.ok()) return eb.error();
      // After a plain else only {{end}} may follow; a second {{else}} is an error.
      if (stop2 != "end") return ParseError(name_, line, stop2.empty() ? "unexpected EOF" : "expected end; found {{else}}");
      n->else_body = *eb;
    }
    return n;
  }

  const std::string& name_;
  std::vector<Piece> pieces_;
  size_t pos_ = 0;
  // The line of the piece most recently read, used for errors about else and end.
  int last_line_ = 1;
  int depth_ = 0;
  std::vector<Token> rest_;
};

// ---- execution ----

bool Truth(const json& v) {
  // Null, false, zero, the empty string and empty arrays and objects are false; every other value
  // is true.
  switch (v.type()) {
    case json::value_t::null: return false;
    case json::value_t::boolean: return v.get<bool>();
    case json::value_t::number_integer: return v.get<int64_t>() != 0;
    case json::value_t::number_unsigned: return v.get<uint64_t>() != 0;
    case json::value_t::number_float: return v.get<double>() != 0;
    case json::value_t::string: return !v.get_ref<const std::string&>().empty();
    case json::value_t::array:
    case json::value_t::object: return !v.empty();
    default: return true;
  }
}

// Strings print without quotes and null prints "<no value>". Arrays print as "[1 2]" and objects
// as "map[a:1 b:x]".
std::string Print(const json& v) {
  switch (v.type()) {
    case json::value_t::null: return "<no value>";
    case json::value_t::string: return v.get<std::string>();
    case json::value_t::boolean: return v.get<bool>() ? "true" : "false";
    case json::value_t::array: {
      std::string s = "[";
      for (size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + Print(v[i]);
      return s + "]";
    }
    case json::value_t::object: {
      std::string s = "map[";
      bool first = true;
      for (auto it = v.begin(); it != v.end(); ++it) {  // nlohmann keeps keys sorted
        s += (first ? "" : " ") + it.key() + ":" + Print(it.value());
        first = false;
      }
      return s + "]";
    }
    default: return v.dump();
  }
}

// A double-quoted literal of the text, as the templates' own language
// writes one: backslash escapes for quotes, backslashes and control
// characters, and \xNN for each byte that is not valid UTF-8, so that any
// text can be quoted.
std::string Quote(std::string_view s) {
  // The output is always enclosed in double quotes. For example, a tab becomes "\t", byte 0x01
  // becomes "\x01", and a lone 0xC3 at the end becomes "\xc3".
  static const char* hex = "0123456789abcdef";
  std::string out = "\"";
  auto byte = [&](unsigned char c) {
    out += "\\x";
    out += hex[c >> 4];
    out += hex[c & 15];
  };
  for (size_t i = 0; i < s.size();) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    if (c < 0x80) {
      switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\a': out += "\\a"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        case '\v': out += "\\v"; break;
        default:
          if (c < 0x20 || c == 0x7f) byte(c);
          else out += static_cast<char>(c);
      }
      ++i;
      continue;
    }
    // The length of a well-formed sequence starting here, or 0.
    size_t n = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    // Lead bytes 0xC0, 0xC1 and above 0xF4 never start a valid sequence, so they fall through to
    // the \x escape along with truncated sequences.
    bool ok = n > 0 && i + n <= s.size();
    for (size_t k = 1; ok && k < n; ++k) ok = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
    if (ok && n == 3) {
      unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      ok = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogates
    }
    if (ok && n == 4) {
      unsigned char c1 = static_cast<unsigned char>(s[i + 1]);
      ok = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);  // overlong, past U+10FFFF
    }
    if (!ok) {
      byte(c);
      ++i;
      continue;
    }
    out.append(s.data() + i, n);
    i += n;
  }
  out += '"';
  return out;
}

// One run of a template. out_ collects the output, and vars_ is a stack with the innermost binding
// last. line_ and at_ record the current action and operand for error texts.
class Exec {
 public:
  Exec(const std::string& name, const json& root) : name_(name), root_(root) {}

  Status Run(const Node& n, const json& dot) {
    switch (n.kind) {
      case Node::Kind::kList: {
        // Variables declared inside a list are dropped when the list ends, so they are visible
        // only in that list and its nested nodes.
        size_t mark = vars_.size();
        for (const auto& c : n.list) {
          auto st = Run(*c, dot);
          if (!st.ok()) return st;
        }
        vars_.resize(mark);
        return Ok();
      }
      case Node::Kind::kText:
        out_ += n.text;
        return Ok();
      case Node::Kind::kAction: {
        line_ = n.line;
        auto v = EvalPipe(*n.pipe, dot);
        if (!v.ok()) return v.error();
        // A declaration or assignment prints nothing: "{{$x := 1}}" outputs nothing, while "{{1}}"
        // outputs "1".
        if (n.pipe->decl.empty()) out_ += Print(*v);
        return Ok();
      }
      case Node::Kind::kIf:
      case Node::Kind::kWith: {
        line_ = n.line;
        // The mark is taken before the pipeline runs, so a variable declared by with stays visible
        // in the body and the else body and is dropped afterwards.
        size_t mark = vars_.size();
        auto v = EvalPipe(*n.pipe, dot);
        if (!v.ok()) return v.error();
        Status st;
        // with rebinds dot to the pipeline's value for its body; if keeps the outer dot. An else
        // body always runs with the outer dot.
        if (Truth(*v)) st = Run(*n.body, n.kind == Node::Kind::kWith ? *v : dot);
        else if (n.else_body) st = Run(*n.else_body, dot);
        vars_.resize(mark);
        return st;
      }
      case Node::Kind::kRange: {
        line_ = n.line;
        size_t mark = vars_.size();
        // The declared names are bound per element, not to the whole value.
        Pipeline p = *n.pipe;
        std::vector<std::string> decl = p.decl;
        // The tree is shared and may be executed again, so a copy of the pipeline has its names
        // cleared instead of the node itself.
        p.decl.clear();
        auto v = EvalPipe(p, dot);
        if (!v.ok()) return v.error();
        // Slots for the names are reserved at mark and mark + 1, and bind overwrites them for each
        // element.
        for (const auto& d : decl) vars_.emplace_back(d, json());
        // One name receives the element; two names receive the index or key and then the element.
        // For example "$i, $v" over ["a","b"] binds (0,"a") and then (1,"b").
        auto bind = [&](const json& key, const json& elem) {
          if (decl.size() == 1) vars_[mark].second = elem;
          if (decl.size() == 2) {
            vars_[mark].second = key;
            vars_[mark + 1].second = elem;
          }
        };
        Status st;
        if (v->is_array() && !v->empty()) {
          for (size_t i = 0; i < v->size() && st.ok(); ++i) {
            bind(json(static_cast<int64_t>(i)), (*v)[i]);
            st = Run(*n.body, (*v)[i]);
          }
        } else if (v->is_object() && !v->empty()) {
          for (auto it = v->begin(); it != v->end() && st.ok(); ++it) {
            bind(json(it.key()), it.value());
            st = Run(*n.body, it.value());
          }
        } else if (v->is_number_integer() && v->get<int64_t>() > 0) {
          // A positive integer n iterates 0 to n-1, with dot, index and element all set to i.
          for (int64_t i = 0; i < v->get<int64_t>() && st.ok(); ++i) {
            bind(json(i), json(i));
            st = Run(*n.body, json(i));
          }
        } else if (v->is_null() || v->is_array() || v->is_object() || v->is_number_integer()) {
          // Null, an empty array or object, and an integer of at most zero run the else body if
          // there is one. Any other value fails below.
          if (n.else_body) st = Run(*n.else_body, dot);
        } else {
          st = Fail("range can't iterate over " + Print(*v));
        }
        vars_.resize(mark);
        return st;
      }
    }
    return Ok();
  }

  std::string& Out() { return out_; }

 private:
  // For example: template: t:3: executing "t" at <.a>: reason.
  Error Fail(const std::string& reason) const {
    return Error("template: " + name_ + ":" + std::to_string(line_) + ": executing \"" + name_ + "\" at <" + at_ +
                 ">: " + reason);
  }

  // Each stage gets the previous stage's value as its last argument, and the last stage's value is
  // the result.
  Result<json> EvalPipe(const Pipeline& p, const json& dot) {
    std::optional<json> prev;
    for (const auto& cmd : p.cmds) {
      auto v = EvalCommand(cmd, dot, prev);
      if (!v.ok()) return v.error();
      prev = std::move(*v);
    }
    json result = prev ? *prev : json();
    if (!p.decl.empty()) {
      const std::string& var = p.decl.front();
      // "=" overwrites the innermost existing binding of the first name, while ":=" pushes a new
      // one that shadows outer bindings.
      if (p.assign) {
        auto it = FindVar(var);
        if (!it) { at_ = "$" + var; return Fail("undefined variable: $" + var); }
        *it = result;
      } else {
        vars_.emplace_back(var, result);
      }
    }
    return result;
  }

  // Searches from the newest entry, so inner declarations win. The pointer is valid only until
  // vars_ changes size.
  json* FindVar(const std::string& name) {
    for (auto it = vars_.rbegin(); it != vars_.rend(); ++it)
      if (it->first == name) return &it->second;
    return nullptr;
  }

  // Each name must be a key of an object; a missing key or a non-object fails. For example
  // {"a":{"b":2}} with {a, b} gives 2.
  Result<json> Walk(json v, const std::vector<std::string>& fields, const std::string& text) {
    for (const auto& f : fields) {
      at_ = text;
      if (v.is_object()) {
        auto it = v.find(f);
        if (it == v.end()) return Fail("can't evaluate field " + f + " in type " + TypeName(v));
        json next = *it;
        v = std::move(next);
      } else if (v.is_null()) {
        return Fail("nil pointer evaluating " + text);
      } else {
        return Fail("can't evaluate field " + f + " in type " + TypeName(v));
      }
    }
    return v;
  }

  // Type names shown in error texts.
  static std::string TypeName(const json& v) {
    switch (v.type()) {
      case json::value_t::object: return "struct";
      case json::value_t::array: return "slice";
      case json::value_t::string: return "string";
      case json::value_t::boolean: return "bool";
      case json::value_t::number_float: return "float64";
      case json::value_t::number_integer:
      case json::value_t::number_unsigned: return "int";
      default: return "interface {}";
    }
  }

  Result<json> EvalArg(const Operand& op, const json& dot) {
    switch (op.kind) {
      case Operand::Kind::kField: return Walk(dot, op.fields, op.text);
      case Operand::Kind::kVar: {
        at_ = op.text;
        // "$" with a chain walks the root data given to Execute, whatever dot is at this point.
        if (op.var.empty()) return Walk(root_, op.fields, op.text);
        json* v = FindVar(op.var);
        if (!v) return Fail("undefined variable: $" + op.var);
        return Walk(*v, op.fields, op.text);
      }
      case Operand::Kind::kLiteral: return op.literal;
      case Operand::Kind::kSub: {
        auto v = EvalPipe(*op.sub, dot);
        if (!v.ok() || op.fields.empty()) return v;
        return Walk(*v, op.fields, op.text);
      }
      // A function used as a plain argument is called with no arguments.
      case Operand::Kind::kFunc: return Call(op.var, {}, op.text);
    }
    return json();
  }

  // For a function head, arguments are evaluated left to right and the piped value is appended
  // last. A non-function head may take neither arguments nor a piped value, so "{{.a | .b}}"
  // fails.
  Result<json> EvalCommand(const Command& cmd, const json& dot, const std::optional<json>& prev) {
    const Operand& head = cmd.args.front();
    at_ = head.text;
    if (head.kind == Operand::Kind::kFunc) {
      std::vector<json> args;
      for (size_t i = 1; i < cmd.args.size(); ++i) {
        auto v = EvalArg(cmd.args[i], dot);
        if (!v.ok()) return v.error();
        args.push_back(std::move(*v));
      }
      if (prev) args.push_back(*prev);
      // Evaluating the arguments overwrote at_, so it is set back to the function for errors
      // raised by Call.
      at_ = head.text;
      return Call(head.var, args, head.text);
    }
    if (cmd.args.size() > 1 || prev) {
      return Fail("can't give argument to non-function " + head.text);
    }
    return EvalArg(head, dot);
  }

  static bool BothNumbers(const json& a, const json& b) { return a.is_number() && b.is_number(); }

  // Numbers compare by value across integer and float kinds, so "eq 1 1.0" is true. Other
  // differing types fail unless one side is null, which makes "eq nil "a"" false.
  Result<bool> Equal(const json& a, const json& b) {
    if (BothNumbers(a, b)) return a == b;
    if (a.type() != b.type() && !(a.is_null() || b.is_null()))
      return Fail("error calling eq: incompatible types for comparison");
    return a == b;
  }

  // Only two numbers or two strings can be ordered; strings compare bytewise.
  Result<int> Compare(const json& a, const json& b, const std::string& fn) {
    if (BothNumbers(a, b)) return a < b ? -1 : (b < a ? 1 : 0);
    if (a.is_string() && b.is_string()) {
      const auto& x = a.get_ref<const std::string&>();
      const auto& y = b.get_ref<const std::string&>();
      return x < y ? -1 : (y < x ? 1 : 0);
    }
    return Fail("error calling " + fn + ": incompatible types for comparison");
  }

  // The verb is the single character after "%", so widths and flags are not read. For example,
  // "%d-%s" with 3 gives "3-%!s(MISSING)", and unused arguments are listed after "%!(EXTRA".
  Result<std::string> Printf(const std::vector<json>& args) {
    if (args.empty() || !args[0].is_string()) return Fail("error calling printf: the format must be a text");
    const std::string& f = args[0].get_ref<const std::string&>();
    std::string out;
    size_t ai = 1;
    for (size_t i = 0; i < f.size(); ++i) {
      if (f[i] != '%' || i + 1 >= f.size()) { out += f[i]; continue; }
      char verb = f[++i];
      if (verb == '%') { out += '%'; continue; }
      if (ai >= args.size()) { out += std::string("%!") + verb + "(MISSING)"; continue; }
      const json& a = args[ai++];
      switch (verb) {
        case 'q': out += Quote(Print(a)); break;
        case 'd':
          if (a.is_number_integer() || a.is_number_unsigned()) out += a.dump();
          else out += std::string("%!d(") + Print(a) + ")";
          break;
        default: out += Print(a); break;  // %s, %v and the rest print plainly
      }
    }
    if (ai < args.size()) {
      out += "%!(EXTRA ";
      for (size_t k = ai; k < args.size(); ++k) out += (k > ai ? ", " : "") + Print(args[k]);
      out += ")";
    }
    return out;
  }

  // "and" returns the first false argument and "or" the first true one, otherwise the last. So
  // "and 1 0 2" gives 0 and "or 0 "" 3" gives 3.
  Result<json> Call(const std::string& fn, const std::vector<json>& args, const std::string&) {
    auto need = [&](size_t n) -> Status {
      if (args.size() < n) return Fail("wrong number of args for " + fn + ": want at least " + std::to_string(n) + " got " + std::to_string(args.size()));
      return Ok();
    };
    if (fn == "and" || fn == "or") {
      auto st = need(1);
      if (!st.ok()) return st.error();
      for (size_t i = 0; i + 1 < args.size(); ++i)
        if (Truth(args[i]) == (fn == "or")) return args[i];
      return args.back();
    }
    if (fn == "not") {
      if (args.size() != 1) return Fail("wrong number of args for not: want 1 got " + std::to_string(args.size()));
      return json(!Truth(args[0]));
    }
    if (fn == "eq") {
      auto st = need(2);
      if (!st.ok()) return st.error();
      // true as soon as the first argument equals any one of the others.
      for (size_t i = 1; i < args.size(); ++i) {
        auto e = Equal(args[0], args[i]);
        if (!e.ok()) return e.error();
        if (*e) return json(true);
      }
      return json(false);
    }
    if (fn == "ne" || fn == "lt" || fn == "le" || fn == "gt" || fn == "ge") {
      if (args.size() != 2) return Fail("wrong number of args for " + fn + ": want 2 got " + std::to_string(args.size()));
      if (fn == "ne") {
        auto e = Equal(args[0], args[1]);
        if (!e.ok()) return e.error();
        return json(!*e);
      }
      auto c = Compare(args[0], args[1], fn);
      if (!c.ok()) return c.error();
      if (fn == "lt") return json(*c < 0);
      if (fn == "le") return json(*c <= 0);
      if (fn == "gt") return json(*c > 0);
      return json(*c >= 0);
    }
    if (fn == "len") {
      if (args.size() != 1) return Fail("wrong number of args for len: want 1 got " + std::to_string(args.size()));
      const json& a = args[0];
      if (a.is_string()) return json(static_cast<int64_t>(a.get_ref<const std::string&>().size()));
      if (a.is_array() || a.is_object()) return json(static_cast<int64_t>(a.size()));
      return Fail("error calling len: len of type " + TypeName(a));
    }
    // Walks arrays by integer and objects by string, so "index .m "a" 0" takes key a and then
    // element 0. A missing key gives null; an index out of range is an error.
    if (fn == "index") {
      auto st = need(1);
      if (!st.ok()) return st.error();
      json v = args[0];
      for (size_t i = 1; i < args.size(); ++i) {
        if (v.is_array() && args[i].is_number_integer()) {
          int64_t k = args[i].get<int64_t>();
          if (k < 0 || static_cast<size_t>(k) >= v.size()) return Fail("error calling index: index out of range: " + std::to_string(k));
          json next = v[static_cast<size_t>(k)];
          v = std::move(next);
        } else if (v.is_object() && args[i].is_string()) {
          auto it = v.find(args[i].get<std::string>());
          json next = it == v.end() ? json() : *it;
          v = std::move(next);
        } else {
          return Fail("error calling index: cannot index " + TypeName(v));
        }
      }
      return v;
    }
    if (fn == "print" || fn == "println") {
      std::string s;
      for (size_t i = 0; i < args.size(); ++i) {
        // print puts a space only between two adjacent non-string values, so print 1 2 "a" 3 gives
        // "1 2a3". println always separates with spaces and adds a newline.
        bool space = fn == "println" || (i > 0 && !args[i].is_string() && !args[i - 1].is_string());
        if (i > 0 && space) s += ' ';
        s += Print(args[i]);
      }
      if (fn == "println") s += '\n';
      return json(s);
    }
    if (fn == "printf") {
      auto s = Printf(args);
      if (!s.ok()) return s.error();
      return json(*s);
    }
    return Fail("function \"" + fn + "\" not defined");
  }

  // Both are references, so the name and data given to Execute must outlive this object.
  const std::string& name_;
  const json& root_;
  std::vector<std::pair<std::string, json>> vars_;
  std::string out_;
  int line_ = 1;
  std::string at_;
};

}  // namespace

Template::Template() = default;
Template::~Template() = default;
Template::Template(Template&&) noexcept = default;
Template& Template::operator=(Template&&) noexcept = default;

// The try covers the whole function body, so an exception anywhere in splitting or tree building
// becomes an error result.
Result<Template> Template::Parse(std::string name, std::string_view text) try {
  auto pieces = Split(name, text);
  if (!pieces.ok()) return pieces.error();
  TreeBuilder b(name, std::move(*pieces));
  auto root = b.Build();
  if (!root.ok()) return root.error();
  Template t;
  t.name_ = std::move(name);
  t.root_ = *root;
  return t;
} catch (const std::exception& e) {
  // Every fault is meant to be a parse error; one that was missed still
  // reaches the caller as one rather than ending the process.
  return Error("template: " + name + ": " + e.what());
}

Result<Template> Template::ParseFile(const std::string& path) {
  auto text = utils::ReadWholeFile(path);
  if (!text.ok()) return text.error();
  // The template is named after the part of the path after the last "/", so "a/b/x.txt" is named
  // "x.txt".
  size_t slash = path.rfind('/');
  return Parse(slash == std::string::npos ? path : path.substr(slash + 1), *text);
}

Result<std::string> Template::Execute(const json& data) const try {
  // A Template that Parse never filled, or that was moved from, has no root.
  if (!root_) return Error("template: " + name_ + ": \"" + name_ + "\" is an incomplete or empty template");
  Exec ex(name_, data);
  // The data serves as both the starting dot and the value of "$".
  auto st = ex.Run(*root_, data);
  if (!st.ok()) return st.error();
  return std::move(ex.Out());
} catch (const std::exception& e) {
  return Error("template: " + name_ + ": executing \"" + name_ + "\": " + e.what());
}

}  // namespace kvz::tmpl
