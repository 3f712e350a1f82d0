/*
 * Tokenizes Go source using Go's automatic semicolon rule, pairs its brackets, and answers
 * structural queries over the tokens so callers can build byte-offset edits against the original
 * text. Parse fills toks_, then match_ (the partner index of each bracket), then calls
 * MarkSignatures for sig_paren_ and func_bodies_; the other methods read these arrays and rely on
 * a successful Parse. Funcs finds top-level named functions and their bodies. Statements, Args and
 * CollectBlocks cut a block or list at its own level by jumping over matched brackets, and CallsIn
 * uses sig_paren_ to tell calls from signatures. AddImport returns Edits that Apply splices into
 * the text.
 */
#include "utils/ast/go_source.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

namespace kvz::ast {

namespace {

constexpr std::array<std::string_view, 25> kKeywords = {
    "break",  "case",   "chan",   "const", "continue", "default", "defer",     "else",  "fallthrough",
    "for",    "func",   "go",     "goto",  "if",       "import",  "interface", "map",   "package",
    "range",  "return", "select", "struct", "switch",  "type",    "var"};

// Longest first, so that the first match is the longest.
constexpr std::array<std::string_view, 48> kOps = {
    "<<=", ">>=", "&^=", "...", "&&", "||", "<-", "++", "--", "==", "!=", "<=", ">=", ":=", "+=", "-=",
    "*=",  "/=",  "%=",  "&=",  "|=", "^=", "<<", ">>", "&^", "+",  "-",  "*",  "/",  "%",  "&",  "|",
    "^",   "<",   ">",   "=",   "!",  "(",  ")",  "[",  "]",  "{",  "}",  ",",  ".",  ":",  "~",  ";"};

// Linear search over the 25 keywords; exact, case-sensitive match.
bool IsKeyword(std::string_view s) {
  return std::find(kKeywords.begin(), kKeywords.end(), s) != kKeywords.end();
}

// Any byte at or above 0x80 counts as an identifier byte, so every byte of a multi-byte UTF-8
// letter stays inside one identifier token.
bool IdentStart(unsigned char c) { return std::isalpha(c) || c == '_' || c >= 0x80; }
bool IdentPart(unsigned char c) { return std::isalnum(c) || c == '_' || c >= 0x80; }

// Error text is "line N: what", with N counted from 1.
Error ParseError(size_t line, std::string_view what) {
  return Error("line " + std::to_string(line) + ": " + std::string(what));
}

}  // namespace

bool IsGoKeyword(std::string_view s) { return IsKeyword(s); }

// Unlike the lexer's IdentStart/IdentPart, this accepts only ASCII letters, digits and underscore.
// It is false for an empty string, a leading digit or a keyword.
bool IsGoIdentifier(std::string_view s) {
  if (s.empty() || std::isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (unsigned char c : s)
    if (!(std::isalnum(c) || c == '_') || c >= 0x80) return false;
  return !IsKeyword(s);
}

Result<GoFile> GoFile::Parse(std::string text) {
  GoFile f;
  f.text_ = std::move(text);
  const std::string& s = f.text_;
  std::vector<Token>& toks = f.toks_;
  size_t i = 0, line = 1;
  bool need_semi = false;
  // When the previous token can end a statement, appends a zero-length Semi token at pos. For
  // example, in "x++" followed by a newline, "++" sets need_semi, and the newline adds a Semi at
  // its own offset.
  auto semi_here = [&](size_t pos) {
    if (need_semi) toks.push_back({TokKind::Semi, pos, pos, std::string_view(s).substr(pos, 0)});
    need_semi = false;
  };
  // semi_after records whether a newline after this token must end the statement.
  auto push = [&](TokKind k, size_t b, size_t e, bool semi_after) {
    toks.push_back({k, b, e, std::string_view(s).substr(b, e - b)});
    need_semi = semi_after;
  };
  while (i < s.size()) {
    unsigned char c = s[i];
    if (c == '\n') {
      semi_here(i);
      ++line;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f') {
      ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') ++i;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      size_t e = s.find("*/", i + 2);
      if (e == std::string::npos) return ParseError(line, "comment not terminated");
      size_t nl = std::count(s.begin() + i, s.begin() + e, '\n');
      // A block comment that spans a newline acts as a newline for semicolon insertion.
      if (nl) semi_here(i);
      line += nl;
      i = e + 2;
    } else if (IdentStart(c)) {
      size_t b = i;
      while (i < s.size() && IdentPart(s[i])) ++i;
      std::string_view w(s.data() + b, i - b);
      bool kw = IsKeyword(w);
      // Identifiers always end a statement. Of the keywords, only break, continue, fallthrough and
      // return do.
      bool semi = !kw || w == "break" || w == "continue" || w == "fallthrough" || w == "return";
      push(kw ? TokKind::Keyword : TokKind::Ident, b, i, semi);
    } else if (std::isdigit(c) || (c == '.' && i + 1 < s.size() && std::isdigit((unsigned char)s[i + 1]))) {
      size_t b = i;
      while (i < s.size()) {
        unsigned char d = s[i];
        if (std::isalnum(d) || d == '_' || d == '.') {
          ++i;
        } else if ((d == '+' || d == '-') && std::strchr("eEpP", s[i - 1])) {
          ++i;
        } else {
          break;
        }
      }
      push(TokKind::Number, b, i, true);
    } else if (c == '"' || c == '\'') {
      size_t b = i++;
      while (i < s.size() && s[i] != c) {
        if (s[i] == '\n') return ParseError(line, "string literal not terminated");
        // A backslash makes the loop skip the next byte, so an escaped quote does not close the
        // literal.
        if (s[i] == '\\') ++i;
        ++i;
      }
      if (i >= s.size()) return ParseError(line, "string literal not terminated");
      ++i;
      push(c == '"' ? TokKind::String : TokKind::Rune, b, i, true);
    } else if (c == '`') {
      size_t e = s.find('`', i + 1);
      if (e == std::string::npos) return ParseError(line, "raw string literal not terminated");
      // Raw strings may span lines, so their newlines are added to the line count but insert no
      // semicolon.
      line += std::count(s.begin() + i, s.begin() + e, '\n');
      push(TokKind::String, i, e + 1, true);
      i = e + 1;
    } else {
      std::string_view rest(s.data() + i, s.size() - i);
      std::string_view op;
      for (auto o : kOps) {
        // kOps is ordered longest first, so the first prefix match wins. For "<<=x", "<<=" is
        // found before "<<" or "<".
        if (rest.substr(0, o.size()) == o) {
          op = o;
          break;
        }
      }
      if (op.empty()) return ParseError(line, std::string("illegal character ") + char(c));
      bool semi = op == ")" || op == "]" || op == "}" || op == "++" || op == "--";
      // An explicit ";" becomes a Semi token and clears need_semi, so a newline right after it
      // adds no second Semi.
      push(op == ";" ? TokKind::Semi : TokKind::Op, i, i + op.size(), semi);
      i += op.size();
    }
  }
  // The end of input also ends a pending statement.
  semi_here(s.size());

  // Tokens that are not brackets keep npos. Each bracket gets the index of its partner, in both
  // directions.
  f.match_.assign(toks.size(), std::string::npos);
  std::vector<size_t> stack;
  for (size_t k = 0; k < toks.size(); ++k) {
    if (toks[k].kind != TokKind::Op) continue;
    std::string_view t = toks[k].text;
    if (t == "(" || t == "[" || t == "{") {
      stack.push_back(k);
    } else if (t == ")" || t == "]" || t == "}") {
      char want = t == ")" ? '(' : t == "]" ? '[' : '{';
      if (stack.empty() || toks[stack.back()].text[0] != want) {
        // The lexer's line counter has already passed the end of the text, so the error line is
        // recounted from the newlines before the offending token.
        size_t ln = 1 + std::count(s.begin(), s.begin() + toks[k].begin, '\n');
        return ParseError(ln, "unexpected " + std::string(t));
      }
      f.match_[stack.back()] = k;
      f.match_[k] = stack.back();
      stack.pop_back();
    }
  }
  if (!stack.empty()) {
    size_t ln = 1 + std::count(s.begin(), s.begin() + toks[stack.back()].begin, '\n');
    return ParseError(ln, "bracket not closed");
  }
  f.MarkSignatures();
  return f;
}

bool GoFile::IsIdent(size_t i, std::string_view name) const {
  return i < toks_.size() && toks_[i].kind == TokKind::Ident && toks_[i].text == name;
}

bool GoFile::IsOp(size_t i, std::string_view op) const {
  return i < toks_.size() && toks_[i].kind == TokKind::Op && toks_[i].text == op;
}

// Parentheses of a signature are a receiver, parameter or result list, never
// a call; the body that follows a signature is a block.
void GoFile::MarkSignatures() {
  sig_paren_.assign(toks_.size(), false);
  auto group = [&](size_t& j) {
    if (IsOp(j, "(")) {
      // Marks every "(" inside the group, including nested ones such as a func-typed parameter's
      // list, so CallsIn skips them. The "||" keeps marks set by an earlier func.
      for (size_t k = j; k <= match_[j]; ++k) sig_paren_[k] = sig_paren_[k] || IsOp(k, "(");
      j = match_[j] + 1;
      return true;
    }
    return false;
  };
  for (size_t i = 0; i < toks_.size(); ++i) {
    if (toks_[i].kind != TokKind::Keyword || toks_[i].text != "func") continue;
    size_t j = i + 1;
    group(j);
    // Only a declaration has a name here: an identifier followed by a parameter list or a
    // type-parameter list "[...]".
    if (j < toks_.size() && toks_[j].kind == TokKind::Ident && (IsOp(j + 1, "(") || IsOp(j + 1, "["))) {
      ++j;
      if (IsOp(j, "[")) j = match_[j] + 1;
    }
    group(j);
    group(j);
    // The body: the next "{" that is not the brace of a struct or
    // interface type among the results.
    while (j < toks_.size()) {
      const Token& t = toks_[j];
      // These tokens end a func type that has no body, such as a parameter "f func(int)," or "var
      // f func() = g".
      if (t.kind == TokKind::Semi || IsOp(j, ",") || IsOp(j, ")") || IsOp(j, "]") || IsOp(j, "}") ||
          IsOp(j, "=")) {
        break;
      }
      if (IsOp(j, "(") || IsOp(j, "[")) {
        j = match_[j] + 1;
        continue;
      }
      if (IsOp(j, "{")) {
        // In "func f() struct{ x int } {", the braces after struct are skipped and the later "{"
        // is the body.
        if (j > 0 && toks_[j - 1].kind == TokKind::Keyword &&
            (toks_[j - 1].text == "struct" || toks_[j - 1].text == "interface")) {
          j = match_[j] + 1;
          continue;
        }
        func_bodies_.push_back({j, match_[j]});
        break;
      }
      ++j;
    }
  }
}

std::vector<ImportDecl> GoFile::Imports() const {
  std::vector<ImportDecl> out;
  for (size_t i = 0; i < toks_.size(); ++i) {
    if (toks_[i].kind != TokKind::Keyword || toks_[i].text != "import") continue;
    ImportDecl d;
    d.import_tok = i;
    auto add_spec = [&](size_t first, size_t last) {
      for (size_t k = first; k <= last && k < toks_.size(); ++k) {
        if (toks_[k].kind == TokKind::String) {
          ImportSpec sp;
          sp.first_tok = first;
          sp.path_tok = k;
          std::string_view lit = toks_[k].text;
          // Strips the quote at each end: "\"fmt\"" gives fmt. Any alias before the string stays
          // reachable through first_tok.
          sp.path = std::string(lit.substr(1, lit.size() - 2));
          d.specs.push_back(sp);
          return;
        }
      }
    };
    if (IsOp(i + 1, "(")) {
      Block g{i + 1, match_[i + 1]};
      d.group = g;
      // Each statement of the group is one spec, and its first string token is the path.
      for (const Stmt& st : Statements(g)) add_spec(st.first, st.last);
    } else {
      size_t last = i + 1;
      while (last < toks_.size() && toks_[last].kind != TokKind::Semi) ++last;
      add_spec(i + 1, last - 1);
    }
    out.push_back(std::move(d));
  }
  return out;
}

std::vector<FuncDecl> GoFile::Funcs() const {
  std::vector<FuncDecl> out;
  int depth = 0;
  // depth counts single-character brackets, so only func keywords at the top level of the file are
  // taken.
  for (size_t i = 0; i < toks_.size(); ++i) {
    if (toks_[i].kind == TokKind::Op) {
      char c = toks_[i].text[0];
      if (toks_[i].text.size() == 1 && (c == '(' || c == '[' || c == '{')) ++depth;
      if (toks_[i].text.size() == 1 && (c == ')' || c == ']' || c == '}')) --depth;
    }
    if (depth != 0 || toks_[i].kind != TokKind::Keyword || toks_[i].text != "func") continue;
    size_t j = i + 1;
    if (IsOp(j, "(")) j = match_[j] + 1;
    // A func with no name after the optional receiver is skipped. This covers a top-level literal
    // like "var x = func() {}".
    if (j >= toks_.size() || toks_[j].kind != TokKind::Ident) continue;
    FuncDecl fd;
    fd.name = std::string(toks_[j].text);
    fd.func_tok = i;
    bool found = false;
    for (const auto& [open, close] : func_bodies_) {
      if (open > j) {
        // The first body after the name belongs to this declaration unless
        // another "func" keyword of the signature came first; signatures
        // hold no bodies, so the first one after the name is it.
        fd.body = Block{open, close};
        found = true;
        break;
      }
    }
    if (!found) continue;  // a declaration without body
    // A body that starts after the end of this declaration's line of
    // tokens would belong to a later declaration.
    bool semi_between = false;
    // Example: a bodyless "func asm()" followed on a later line by "func g() {" would otherwise
    // pick g's body. The Semi inserted at the newline rules it out.
    for (size_t k = j; k < fd.body.open; ++k) {
      if (toks_[k].kind == TokKind::Semi) {
        semi_between = true;
        break;
      }
    }
    if (semi_between) continue;
    out.push_back(fd);
  }
  return out;
}

std::vector<Stmt> GoFile::Statements(const Block& b) const {
  std::vector<Stmt> out;
  size_t start = b.open + 1;
  size_t i = start;
  while (i < b.close) {
    // Brackets are jumped over whole, so Semi tokens inside nested blocks or literals never split
    // the outer statement.
    if (toks_[i].kind == TokKind::Op && (IsOp(i, "(") || IsOp(i, "[") || IsOp(i, "{"))) {
      i = match_[i] + 1;
      continue;
    }
    if (toks_[i].kind == TokKind::Semi) {
      // Consecutive Semis produce no empty statement.
      if (i > start) out.push_back({start, i - 1});
      start = i + 1;
    }
    ++i;
  }
  // A final statement with no Semi before the closing brace is still returned.
  if (b.close > start) out.push_back({start, b.close - 1});
  return out;
}

// Appends b, then recurses into each nested block in source order. Each "{" that is not taken as a
// block is treated as a composite literal and only raises depth.
void GoFile::CollectBlocks(const Block& b, std::vector<Block>& out) const {
  out.push_back(b);
  auto is_body = [&](size_t k) {
    return std::any_of(func_bodies_.begin(), func_bodies_.end(), [&](const auto& fb) { return fb.first == k; });
  };
  for (const Stmt& st : Statements(b)) {
    const Token& first = toks_[st.first];
    bool expect_body = first.kind == TokKind::Keyword &&
                       (first.text == "if" || first.text == "for" || first.text == "switch" || first.text == "select");
    int depth = 0;
    for (size_t k = st.first; k <= st.last; ++k) {
      const Token& t = toks_[k];
      // An "if" at depth 0 in the middle of a statement, as in "else if", also expects a body.
      if (t.kind == TokKind::Keyword && t.text == "if" && depth == 0) expect_body = true;
      if (IsOp(k, "{")) {
        // A "{" opens a block in these cases: it is a recorded function body (even inside call
        // arguments), it starts the statement, it comes at depth 0 after if/for/switch/select, or
        // it follows else.
        bool block = is_body(k) || k == st.first || (depth == 0 && expect_body) ||
                     (k > 0 && toks_[k - 1].kind == TokKind::Keyword && toks_[k - 1].text == "else");
        if (block) {
          if (depth == 0) expect_body = false;
          CollectBlocks(Block{k, match_[k]}, out);
          // Skips to the block's closing brace. The continue means that brace never decrements
          // depth.
          k = match_[k];
          continue;
        }
        ++depth;
      } else if (IsOp(k, "(") || IsOp(k, "[")) {
        ++depth;
      } else if (IsOp(k, ")") || IsOp(k, "]") || IsOp(k, "}")) {
        --depth;
      }
    }
  }
}

std::vector<Block> GoFile::BlocksIn(const Block& b) const {
  std::vector<Block> out;
  CollectBlocks(b, out);
  // The recursion already yields nested blocks after their parent, and the sort orders them by
  // opening brace offset.
  std::sort(out.begin(), out.end(), [](const Block& x, const Block& y) { return x.open < y.open; });
  return out;
}

std::vector<Block> GoFile::AllBlocks() const {
  std::vector<Block> out;
  for (const FuncDecl& fd : Funcs()) {
    auto in = BlocksIn(fd.body);
    out.insert(out.end(), in.begin(), in.end());
  }
  std::sort(out.begin(), out.end(), [](const Block& x, const Block& y) { return x.open < y.open; });
  // Blocks reachable from more than one function body appear only once, keyed by their opening
  // brace.
  out.erase(std::unique(out.begin(), out.end(), [](const Block& x, const Block& y) { return x.open == y.open; }),
            out.end());
  return out;
}

std::vector<size_t> GoFile::CallsIn(size_t from, size_t to) const {
  std::vector<size_t> out;
  // Starts at index 1 at the earliest, because the token before "(" is inspected.
  for (size_t i = std::max<size_t>(from, 1); i <= to && i < toks_.size(); ++i) {
    if (!IsOp(i, "(") || sig_paren_[i]) continue;
    const Token& p = toks_[i - 1];
    // An identifier or a closing bracket before "(" makes it a call. Conversions such as int(x)
    // therefore count too, and keywords like "if (" do not.
    bool callee_end = p.kind == TokKind::Ident || IsOp(i - 1, ")") || IsOp(i - 1, "]") || IsOp(i - 1, "}");
    // A "(" right after a signature's ")" is not a call, so a func type's parameter list is not
    // taken as a callee.
    if (callee_end && IsOp(i - 1, ")") && sig_paren_[match_[i - 1]]) callee_end = false;
    if (callee_end) out.push_back(i);
  }
  return out;
}

std::vector<Stmt> GoFile::Args(size_t paren) const {
  std::vector<Stmt> out;
  size_t close = match_[paren];
  size_t start = paren + 1;
  // Splits on commas at the list's own level. In "f(a, g(b, c))" the result is two arguments, a
  // and g(b, c). Empty pieces are dropped.
  for (size_t i = start; i < close;) {
    if (IsOp(i, "(") || IsOp(i, "[") || IsOp(i, "{")) {
      i = match_[i] + 1;
      continue;
    }
    if (IsOp(i, ",")) {
      if (i > start) out.push_back({start, i - 1});
      start = i + 1;
    }
    ++i;
  }
  // Semicolons inside parentheses cannot occur in valid code, but a
  // trailing one from a line break before ")" would be harmless here.
  size_t end = close;
  while (end > start && toks_[end - 1].kind == TokKind::Semi) --end;
  if (end > start) out.push_back({start, end - 1});
  return out;
}

// Returns one entry per comma-separated item left of the first top-level "=" or ":=". An entry
// holds the identifier when the item is a single identifier token, otherwise an empty string. "x,
// a.b := f()" gives {"x", ""}. Compound forms like "+=" are different tokens, so they give an
// empty result.
std::vector<std::string> GoFile::AssignLhs(const Stmt& s) const {
  size_t op = std::string::npos;
  for (size_t i = s.first; i <= s.last;) {
    if (IsOp(i, "(") || IsOp(i, "[") || IsOp(i, "{")) {
      i = match_[i] + 1;
      continue;
    }
    if (IsOp(i, ":=") || IsOp(i, "=")) {
      op = i;
      break;
    }
    ++i;
  }
  std::vector<std::string> names;
  if (op == std::string::npos) return names;
  size_t start = s.first;
  for (size_t i = s.first; i <= op; ++i) {
    if (i == op || IsOp(i, ",")) {
      names.push_back(i == start + 1 && toks_[start].kind == TokKind::Ident ? std::string(toks_[start].text)
                                                                             : std::string());
      start = i + 1;
    }
  }
  return names;
}

bool GoFile::IsExprStmt(const Stmt& s) const {
  const Token& first = toks_[s.first];
  // Statements that start with a keyword or a bare block are never expression statements.
  if (first.kind == TokKind::Keyword || IsOp(s.first, "{")) return false;
  for (size_t i = s.first; i <= s.last;) {
    if (IsOp(i, "(") || IsOp(i, "[") || IsOp(i, "{")) {
      i = match_[i] + 1;
      continue;
    }
    const Token& t = toks_[i];
    // Any top-level ":=", "++", "--", "<-" or operator ending in "=" other than a comparison rules
    // out an expression statement.
    if (t.kind == TokKind::Op && (t.text == ":=" || t.text == "++" || t.text == "--" || t.text == "<-" ||
                                  (t.text.size() >= 1 && t.text.back() == '=' && t.text != "==" &&
                                   t.text != "!=" && t.text != "<=" && t.text != ">="))) {
      return false;
    }
    if (IsOp(i, ":") && i == s.first + 1) return false;  // a label
    ++i;
  }
  return true;
}

bool GoFile::HasIdent(size_t from, size_t to, std::string_view name) const {
  for (size_t i = from; i <= to && i < toks_.size(); ++i) {
    if (IsIdent(i, name)) return true;
  }
  return false;
}

bool GoFile::HasSelector(size_t from, size_t to, std::string_view x, std::string_view sel) const {
  for (size_t i = from; i + 2 <= to && i + 2 < toks_.size(); ++i) {
    // The range is inclusive, and the match must not follow a ".": "a.x.sel" does not count as
    // "x.sel".
    if (IsIdent(i, x) && IsOp(i + 1, ".") && IsIdent(i + 2, sel) && !(i > 0 && IsOp(i - 1, "."))) return true;
  }
  return false;
}

// Works on byte offsets into the original text. The same holds for LineEnd and IndentAt.
size_t GoFile::LineStart(size_t pos) const {
  while (pos > 0 && text_[pos - 1] != '\n') --pos;
  return pos;
}

size_t GoFile::LineEnd(size_t pos) const {
  size_t e = text_.find('\n', pos);
  return e == std::string::npos ? text_.size() : e;
}

// Returns the leading spaces and tabs of the line that holds pos.
std::string GoFile::IndentAt(size_t pos) const {
  size_t b = LineStart(pos), e = b;
  while (e < text_.size() && (text_[e] == ' ' || text_[e] == '\t')) ++e;
  return text_.substr(b, e - b);
}

std::string GoFile::Apply(std::vector<Edit> edits) const {
  // Edits are applied from the highest offset down, so each one's pos still refers to the original
  // text as long as the ranges do not overlap. The stable sort keeps equal offsets in input order,
  // so two inserts "A" then "B" at the same pos come out as "BA".
  std::stable_sort(edits.begin(), edits.end(), [](const Edit& a, const Edit& b) { return a.pos > b.pos; });
  std::string out = text_;
  for (const Edit& e : edits) out.replace(e.pos, e.len, e.text);
  return out;
}

// Each import declaration that lacks path gets its own edit. A file with no import declaration
// gets no edits. The offsets are for f.Apply.
std::vector<Edit> AddImport(const GoFile& f, const std::string& path) {
  std::vector<Edit> edits;
  for (const ImportDecl& d : f.Imports()) {
    bool has = std::any_of(d.specs.begin(), d.specs.end(), [&](const ImportSpec& s) { return s.path == path; });
    if (has) continue;
    std::string lit = "\"" + path + "\"";
    if (d.group) {
      const Token& close = f.Tok(d.group->close);
      if (d.specs.empty()) {
        // An empty group "import ()" gets the path on its own line before ")".
        edits.push_back({close.begin, 0, "\n\t" + lit + "\n"});
      } else {
        const Token& last = f.Tok(d.specs.back().path_tok);
        // If the last spec's line ends before ")", the new spec goes on the next line with the
        // same indentation. Otherwise, as in import ("a"), it is appended on the same line after
        // "; ".
        if (f.LineEnd(last.end) < close.begin) {
          edits.push_back({f.LineEnd(last.end), 0, "\n" + f.IndentAt(last.begin) + lit});
        } else {
          edits.push_back({last.end, 0, "; " + lit});
        }
      }
    } else if (!d.specs.empty()) {
      // import "x"  ->  import (\n\t"x"\n\t"new"\n)
      const Token& kw = f.Tok(d.import_tok);
      const Token& first = f.Tok(d.specs.front().first_tok);
      const Token& last = f.Tok(d.specs.front().path_tok);
      // The spec text runs from its first token, so an alias such as f "fmt" is kept when the
      // declaration becomes a group.
      std::string spec = f.Text().substr(first.begin, last.end - first.begin);
      edits.push_back({kw.end, last.end - kw.end, " (\n\t" + spec + "\n\t" + lit + "\n)"});
    }
  }
  return edits;
}

std::optional<FuncDecl> FindFunction(const GoFile& f, std::string_view name) {
  std::optional<FuncDecl> found;
  for (const FuncDecl& fd : f.Funcs()) {
    // Later declarations replace earlier ones, so the last function with the name is returned.
    // There is no value if no function has it.
    if (fd.name == name) found = fd;
  }
  return found;
}

bool NeedAppendModel(const GoFile& f, size_t from, size_t to, std::string_view pkg, std::string_view model) {
  // True when the token range holds no pkg.model selector.
  return !f.HasSelector(from, to, pkg, model);
}

}  // namespace kvz::ast
