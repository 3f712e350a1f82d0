#pragma once
// A token-level model of one Go source file, enough to find declarations,
// blocks, statements and calls, and to splice text in and out at exact byte
// positions. It never re-prints the file: the edits are byte ranges over the
// original text.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/error.h"

namespace kvz::ast {

enum class TokKind { Ident, Keyword, Number, String, Rune, Op, Semi };

struct Token {
  TokKind kind;
  size_t begin = 0;  // byte offsets into the text
  size_t end = 0;    // a virtual semicolon is empty (begin == end)
  std::string_view text;
};

// One block `{ ... }`: the token indices of its braces.
struct Block {
  size_t open = 0;
  size_t close = 0;
};

// A statement: an inclusive range of token indices (no trailing semicolon).
struct Stmt {
  size_t first = 0;
  size_t last = 0;
};

struct FuncDecl {
  std::string name;
  size_t func_tok = 0;  // the "func" keyword
  Block body;
};

// One entry of an import declaration.
struct ImportSpec {
  size_t path_tok = 0;     // the path literal
  size_t first_tok = 0;    // the name when there is one, else the path
  std::string path;        // the literal's value (between the quotes)
};

struct ImportDecl {
  size_t import_tok = 0;
  std::optional<Block> group;  // set for `import ( ... )` (parentheses)
  std::vector<ImportSpec> specs;
};

// A single replacement of a byte range.
struct Edit {
  size_t pos = 0;
  size_t len = 0;
  std::string text;
};

class GoFile {
 public:
  // Tokenises the text; an unterminated literal or comment, or brackets
  // that do not pair up, are a parse failure.
  static Result<GoFile> Parse(std::string text);

  const std::string& Text() const { return text_; }
  const std::vector<Token>& Tokens() const { return toks_; }
  const Token& Tok(size_t i) const { return toks_[i]; }
  size_t Match(size_t i) const { return match_[i]; }  // the other bracket

  bool IsIdent(size_t i, std::string_view name) const;
  bool IsOp(size_t i, std::string_view op) const;

  std::vector<ImportDecl> Imports() const;
  std::vector<FuncDecl> Funcs() const;
  // Direct statements of a block, in order.
  std::vector<Stmt> Statements(const Block& b) const;
  // The block and every block nested in it, in source (pre-)order.
  std::vector<Block> BlocksIn(const Block& b) const;
  // Every block of the file, in source order.
  std::vector<Block> AllBlocks() const;
  // The opening parentheses of every call whose tokens lie in [from, to].
  std::vector<size_t> CallsIn(size_t from, size_t to) const;
  // The arguments of the call opened at paren (ranges of token indices).
  std::vector<Stmt> Args(size_t paren) const;

  // Statement classification.
  // The names on the left of `:=` or `=` (empty when it is none of the two).
  std::vector<std::string> AssignLhs(const Stmt& s) const;
  bool IsExprStmt(const Stmt& s) const;
  // True when an identifier token with that name lies in [from, to].
  bool HasIdent(size_t from, size_t to, std::string_view name) const;
  // True when `x.sel` (x a plain identifier) appears in [from, to].
  bool HasSelector(size_t from, size_t to, std::string_view x, std::string_view sel) const;

  // Byte helpers.
  size_t LineStart(size_t pos) const;
  size_t LineEnd(size_t pos) const;  // the position of the '\n' (or the end)
  std::string IndentAt(size_t pos) const;

  // Applies non-overlapping edits (any order) and answers the new text.
  std::string Apply(std::vector<Edit> edits) const;

 private:
  std::string text_;
  std::vector<Token> toks_;
  std::vector<size_t> match_;
  // Index ranges [open, close] of parentheses that belong to function
  // signatures (never calls).
  std::vector<bool> sig_paren_;
  std::vector<std::pair<size_t, size_t>> func_bodies_;  // literal and declaration bodies
  void MarkSignatures();
  void CollectBlocks(const Block& b, std::vector<Block>& out) const;
};

// The file follows the grammar of the language (go_syntax.cpp); the
// failure names the line: "line N: syntax error: ...".
Status CheckSyntax(const GoFile& f);

// A reserved word of the language.
bool IsGoKeyword(std::string_view s);
// A name the generated source can declare: ASCII letters, digits and "_",
// not starting with a digit, and not a reserved word.
bool IsGoIdentifier(std::string_view s);

// `AddImport`: appends `"path"` to every import declaration that lacks it;
// a file without an import declaration gets nothing.
std::vector<Edit> AddImport(const GoFile& f, const std::string& path);

// `FindFunction`: the last function or method declaration with that name.
std::optional<FuncDecl> FindFunction(const GoFile& f, std::string_view name);

// `NeedAppendModel`: true when no selector `pkg.model` lies in [from, to].
bool NeedAppendModel(const GoFile& f, size_t from, size_t to, std::string_view pkg,
                     std::string_view model);

}  // namespace kvz::ast
