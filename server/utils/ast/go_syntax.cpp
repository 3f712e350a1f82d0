// The syntax check of a source file: a recursive-descent pass over the
// tokens of GoFile that follows the language's grammar (declarations,
// types, statements, expressions) without building a tree. The edits splice
// bytes, so they need no tree; what they need is the certainty that the file
// they edit, and the file they leave, is well-formed source.
#include <string>
#include <string_view>

#include "utils/ast/go_source.h"

namespace kvz::ast {

namespace {

// Fail throws this with the token index current at the failure. Try catches it to back out of one
// reading, and CheckSyntax catches it to build the message. The index can equal the token count
// when the input ran out, which CheckSyntax reports as EOF.
struct SyntaxFail {
  size_t tok;
  std::string what;
};

// What the caller of an expression needs to know about it: whether it may
// stand before a composite literal's braces, and whether it is a plain name
// (the left side of a short variable definition).
struct ExprInfo {
  bool ident = false;         // a single identifier
  bool type_name = false;     // identifier, qualified name or instance of one
  bool literal_type = false;  // array, slice, map or struct type
};

// Each grammar method starts at p_ and leaves p_ on the first token past the construct it
// accepted. A mismatch throws instead of returning a flag, so callers only test the tokens that
// choose between readings.
class Checker {
 public:
  // Keeps references, so the GoFile must outlive the checker.
  explicit Checker(const GoFile& f) : f_(f), t_(f.Tokens()) {}

  // Enforces the order the language requires: the package clause, then every import declaration,
  // then only func, var, const and type declarations, each closed by ExpectSemi. An import after
  // any other declaration fails with its own message rather than the generic one.
  void File() {
    ExpectKeyword("package");
    if (!Ident()) Fail("expected package name");
    if (t_[p_].text == "_") Fail("invalid package name _");
    // Steps past the package name only after both checks, so either failure points at the name
    // token itself.
    ++p_;
    ExpectSemi();
    while (Keyword("import")) {
      GenDecl();
      ExpectSemi();
    }
    while (!AtEnd()) {
      if (Keyword("func")) {
        FuncDecl();
      } else if (Keyword("var") || Keyword("const") || Keyword("type")) {
        GenDecl();
      } else if (Keyword("import")) {
        Fail("imports must appear before other declarations");
      } else {
        Fail("non-declaration statement outside function body");
      }
      ExpectSemi();
    }
  }

 private:
  const GoFile& f_;
  const std::vector<Token>& t_;
  size_t p_ = 0;
  // It is 0 inside parentheses, brackets, literal braces and function bodies, where a type name
  // may head a composite literal. Each nested context saves the level and puts it back.
  int expr_lev_ = 0;  // below 0: a control clause, where "{" opens the body
  // Counted by the Depth guards; past 500 the pass fails instead of recursing further.
  int depth_ = 0;

  // Keeps a hostile nesting from exhausting the stack.
  struct Depth {
    // The count rises before the check, and the Depth objects already on the stack lower it again
    // as a failure unwinds through them.
    explicit Depth(Checker& c) : c_(c) {
      if (++c_.depth_ > 500) c_.Fail("nesting too deep");
    }
    ~Depth() { --c_.depth_; }
    Checker& c_;
  };

  // Being [[noreturn]] lets a method such as Operand end in Fail without a return value. The
  // failure is located at p_ as it stands, so callers leave p_ on the offending token first.
  [[noreturn]] void Fail(const std::string& what) const { throw SyntaxFail{p_, what}; }

  // Every token test checks bounds, so looking one or two tokens past the end answers false
  // instead of reading out of range.
  bool AtEnd() const { return p_ >= t_.size(); }
  bool Op(std::string_view s) const { return f_.IsOp(p_, s); }
  bool OpAt(size_t i, std::string_view s) const { return f_.IsOp(i, s); }
  bool Keyword(std::string_view s) const {
    return p_ < t_.size() && t_[p_].kind == TokKind::Keyword && t_[p_].text == s;
  }
  bool KeywordAt(size_t i, std::string_view s) const {
    return i < t_.size() && t_[i].kind == TokKind::Keyword && t_[i].text == s;
  }
  bool Ident() const { return p_ < t_.size() && t_[p_].kind == TokKind::Ident; }
  bool KindAt(size_t i, TokKind k) const { return i < t_.size() && t_[i].kind == k; }
  bool Semi() const { return KindAt(p_, TokKind::Semi); }

  void ExpectOp(std::string_view s) {
    if (!Op(s)) Fail("expected " + std::string(s));
    ++p_;
  }
  void ExpectKeyword(std::string_view s) {
    if (!Keyword(s)) Fail("expected " + std::string(s));
    ++p_;
  }
  void ExpectIdent() {
    if (!Ident()) Fail("expected name");
    ++p_;
  }
  // A statement or declaration ends with a semicolon, which may be left out
  // before a closing ")" or "}" and at the end of the file.
  void ExpectSemi() {
    if (Semi()) {
      ++p_;
      return;
    }
    if (AtEnd() || Op(")") || Op("}")) return;
    Fail("expected ';' or newline");
  }

  // Runs one alternative; on failure the position is put back and false
  // answered, so that the caller can try the other reading.
  template <class F>
  bool Try(F&& fn) {
    // Only p_ and expr_lev_ are saved: a reading that fails midway may have moved either, and the
    // other reading must start from the same token and context.
    size_t save = p_;
    int lev = expr_lev_;
    try {
      fn();
      return true;
    } catch (const SyntaxFail&) {
      p_ = save;
      expr_lev_ = lev;
      return false;
    }
  }

  // ---- declarations ----

  void GenDecl() {
    // The caller has already matched the keyword; it picks the spec parser, and the same spec
    // grammar serves both a single spec and a parenthesized group.
    std::string_view kw = t_[p_].text;
    ++p_;
    auto spec = [&] {
      if (kw == "import") ImportSpec();
      else if (kw == "type") TypeSpec();
      else ValueSpec(kw == "const");
    };
    // Inside a group each spec needs its semicolon except the last one before ")"; an empty group
    // `()` is accepted.
    if (Op("(")) {
      ++p_;
      while (!Op(")")) {
        if (AtEnd()) Fail("expected )");
        spec();
        ExpectSemi();
      }
      ++p_;
    } else {
      spec();
    }
  }

  void ImportSpec() {
    // An optional "." or name (including "_") may precede the path literal, as in `str "strings"`
    // or `. "math"`.
    if (Op(".") || Ident()) ++p_;
    if (!KindAt(p_, TokKind::String)) Fail("expected import path");
    ++p_;
  }

  void ValueSpec(bool is_const) {
    IdentList();
    // A type follows the names unless "=", a semicolon or ")" comes next. With neither a type nor
    // "=", only a const passes: `B` in an iota group is valid, while `var x` followed by a newline
    // fails here.
    if (!Op("=") && !Semi() && !Op(")")) Type();
    else if (!is_const && !Op("=")) Fail("missing variable type or initialization");
    if (Op("=")) {
      ++p_;
      ExprList();
    }
  }

  void IdentList() {
    ExpectIdent();
    while (Op(",")) {
      ++p_;
      ExpectIdent();
    }
  }

  // After `type Name [`: a type parameter list or an array length.
  bool TypeParamsAhead() const {
    // Looks ahead without moving: `[K comparable`, `[T ~int` or `[K, V` suggest parameters, while
    // `[4]byte` (a number after "[") or `[N]int` ("]" after the name) read as an array length.
    if (!Op("[") || !KindAt(p_ + 1, TokKind::Ident)) return false;
    size_t k = p_ + 2;
    return KindAt(k, TokKind::Ident) || KindAt(k, TokKind::Keyword) || OpAt(k, "~") || OpAt(k, ",") ||
           OpAt(k, "*") || OpAt(k, "[") || OpAt(k, "(");
  }

  void TypeSpec() {
    ExpectIdent();
    if (TypeParamsAhead()) {
      size_t save = p_;
      // The look-ahead is only a guess: `[N * 2]int` matches it too. TypeParams then fails on the
      // 2, and the bracket is read by Type below as an array length.
      if (!Try([&] { TypeParams(); })) p_ = save;
    }
    // An "=" makes an alias declaration, as in `Alias = Point`.
    if (Op("=")) ++p_;
    Type();
  }

  void TypeParams() {
    ExpectOp("[");
    bool any = false;
    while (!Op("]")) {
      // A name is taken as a parameter name only when something other than ",", "]" or "." follows
      // it. In `[K, V any]` the K is therefore read as a bare constraint, which the loop still
      // accepts.
      if (Ident() && !OpAt(p_ + 1, ",") && !OpAt(p_ + 1, "]") && !OpAt(p_ + 1, ".")) {
        ++p_;
        Constraint();
      } else {
        Constraint();
      }
      any = true;
      // A trailing comma before "]" is accepted because the loop head checks for "]" again; a list
      // with no entry at all fails below.
      if (!Op(",")) break;
      ++p_;
    }
    if (!any) Fail("empty type parameter list");
    ExpectOp("]");
  }

  void Constraint() {
    // A union of terms, each optionally prefixed by "~": `~int | ~int64 | float64`.
    if (Op("~")) ++p_;
    Type();
    while (Op("|")) {
      ++p_;
      if (Op("~")) ++p_;
      Type();
    }
  }

  void FuncDecl() {
    // Skips "func". A receiver list is parsed like parameters, and the body is optional, as in
    // `func external(int) int`.
    ++p_;
    if (Op("(")) Params();
    ExpectIdent();
    if (Op("[")) TypeParams();
    Signature();
    if (Op("{")) FuncBody();
  }

  void FuncBody() {
    int lev = expr_lev_;
    // Resetting the level lets a function literal inside a control clause header use composite
    // literals in its body; the outer level is restored afterwards.
    expr_lev_ = 0;
    Block();
    expr_lev_ = lev;
  }

  void Signature() {
    Params();
    // Results are a parenthesized list or one type. TypeStart does not include "{", so a body
    // right after the parameters is never taken for a result.
    if (Op("(")) Params();
    else if (TypeStart()) Type();
  }

  void Params() {
    ExpectOp("(");
    int lev = expr_lev_;
    // The header level does not apply between the parentheses. The loop accepts a trailing comma
    // before ")".
    expr_lev_ = 0;
    while (!Op(")")) {
      Param();
      if (!Op(",")) break;
      ++p_;
    }
    expr_lev_ = lev;
    ExpectOp(")");
  }

  void Param() {
    Depth d(*this);
    if (Ident()) {
      // A lone name before "," or ")" may be a name of a later group (`a, b int`) or an unnamed
      // type (`int`). The syntax cannot tell these apart, so both pass.
      if (OpAt(p_ + 1, ",") || OpAt(p_ + 1, ")")) {
        ++p_;
        return;
      }
      if (OpAt(p_ + 1, ".")) {
        Type();
        return;
      }
      if (OpAt(p_ + 1, "[")) {
        // `name []T` or the instance `Generic[T]` as an unnamed parameter.
        if (Try([&] {
              ++p_;
              Type();
              if (!Op(",") && !Op(")")) Fail("expected , or )");
            })) {
          return;
        }
        Type();
        return;
      }
      // Otherwise the name is followed by an optional "..." and the type: `xs ...T`, `p []byte`.
      ++p_;
      if (Op("...")) ++p_;
      Type();
      return;
    }
    // An unnamed parameter that is not a plain name, such as `*T`, `func()` or a variadic `...T`.
    if (Op("...")) ++p_;
    Type();
  }

  // ---- types ----

  bool TypeStart() const {
    // Lists the tokens that can begin a type; Signature uses this to decide whether a single
    // result type follows.
    return Ident() || Op("*") || Op("[") || Op("(") || Op("<-") || Keyword("map") || Keyword("chan") ||
           Keyword("func") || Keyword("struct") || Keyword("interface");
  }

  void Type() {
    Depth d(*this);
    // A name, optionally qualified and optionally instantiated: `global.Model`, `Map[int,
    // string]`.
    if (Ident()) {
      ++p_;
      if (Op(".")) {
        ++p_;
        ExpectIdent();
      }
      if (Op("[")) TypeArgs();
      return;
    }
    if (Op("*")) {
      ++p_;
      Type();
      return;
    }
    // Covers `[]T`, `[...]T` and `[expr]T`; `[2][3]int` recurses through the element type.
    if (Op("[")) {
      ++p_;
      if (Op("]")) {
        ++p_;
      } else {
        if (Op("...")) ++p_;
        else Expr();
        ExpectOp("]");
      }
      Type();
      return;
    }
    if (Keyword("map")) {
      ++p_;
      ExpectOp("[");
      Type();
      ExpectOp("]");
      Type();
      return;
    }
    // Both `chan T` and the send-only `chan<- T`; the receive-only `<-chan T` is handled just
    // below.
    if (Keyword("chan")) {
      ++p_;
      if (Op("<-")) ++p_;
      Type();
      return;
    }
    if (Op("<-")) {
      ++p_;
      ExpectKeyword("chan");
      Type();
      return;
    }
    if (Keyword("func")) {
      ++p_;
      Signature();
      return;
    }
    if (Keyword("struct")) {
      StructType();
      return;
    }
    if (Keyword("interface")) {
      InterfaceType();
      return;
    }
    if (Op("(")) {
      ++p_;
      Type();
      ExpectOp(")");
      return;
    }
    Fail("expected type");
  }

  // Level 0 inside the brackets; a trailing comma before "]" is accepted.
  void TypeArgs() {
    ExpectOp("[");
    int lev = expr_lev_;
    expr_lev_ = 0;
    Type();
    while (Op(",")) {
      ++p_;
      if (Op("]")) break;
      Type();
    }
    expr_lev_ = lev;
    ExpectOp("]");
  }

  void StructType() {
    ++p_;
    ExpectOp("{");
    while (!Op("}")) {
      if (AtEnd()) Fail("expected }");
      FieldDecl();
      ExpectSemi();
    }
    ++p_;
  }

  // Decided by the token after a name. A "." means an embedded qualified type, and a tag,
  // semicolon or "}" means an embedded plain name. A "[" is either `name []T` or an embedded
  // instance like `List[int]`, and anything else starts a name list with its type.
  void FieldDecl() {
    if (Op("*")) {
      ++p_;
      Type();
    } else if (Ident()) {
      if (OpAt(p_ + 1, ".")) {
        Type();
      } else if (KindAt(p_ + 1, TokKind::String) || KindAt(p_ + 1, TokKind::Semi) || OpAt(p_ + 1, "}")) {
        ++p_;
      } else if (OpAt(p_ + 1, "[")) {
        // This mirrors Param: the field reading must end where a field can end, so `List[int]`
        // fails it and is read as an embedded instance.
        if (!Try([&] {
              ++p_;
              Type();
              if (!Semi() && !Op("}") && !KindAt(p_, TokKind::String)) Fail("expected field end");
            })) {
          Type();
        }
      } else {
        IdentList();
        Type();
      }
    } else {
      Fail("expected field name or embedded type");
    }
    // An optional tag literal closes every form. In `a int b int` the following ExpectSemi fails
    // at b.
    if (KindAt(p_, TokKind::String)) ++p_;
  }

  void InterfaceType() {
    ++p_;
    ExpectOp("{");
    while (!Op("}")) {
      if (AtEnd()) Fail("expected }");
      // A name directly followed by "(" is a method; anything else is an embedded interface or a
      // type union.
      if (Ident() && OpAt(p_ + 1, "(")) {
        ++p_;
        Signature();
      } else {
        Constraint();
      }
      ExpectSemi();
    }
    ++p_;
  }

  // ---- statements ----

  void Block() {
    ExpectOp("{");
    StmtList();
    ExpectOp("}");
  }

  void StmtList() {
    // Also stops before "case" and "default", so one call reads exactly one clause body of a
    // switch or select. Bare semicolons are empty statements.
    while (!Op("}") && !Keyword("case") && !Keyword("default")) {
      if (AtEnd()) Fail("expected }");
      if (Semi()) {
        ++p_;
        continue;
      }
      Stmt();
      // The last statement before "}" needs no semicolon.
      if (Op("}")) break;
      if (Keyword("case") || Keyword("default")) {
        // Only a statement that ended with its line may precede a clause.
        Fail("expected ';' or newline");
      }
      ExpectSemi();
    }
  }

  void Stmt() {
    Depth d(*this);
    // Dispatches on the first token; whatever no keyword claims is a simple statement.
    if (Keyword("var") || Keyword("const") || Keyword("type")) {
      GenDecl();
    } else if (Keyword("go") || Keyword("defer")) {
      ++p_;
      Expr();
    } else if (Keyword("return")) {
      ++p_;
      // A `return` directly before a semicolon or "}" carries no values.
      if (!Semi() && !Op("}")) ExprList();
    } else if (Keyword("break") || Keyword("continue")) {
      ++p_;
      if (Ident()) ++p_;
    } else if (Keyword("goto")) {
      ++p_;
      ExpectIdent();
    } else if (Keyword("fallthrough")) {
      ++p_;
    } else if (Op("{")) {
      Block();
    } else if (Keyword("if")) {
      If();
    } else if (Keyword("switch")) {
      Switch();
    } else if (Keyword("select")) {
      Select();
    } else if (Keyword("for")) {
      For();
    } else if (Ident() && OpAt(p_ + 1, ":")) {
      p_ += 2;
      if (Op("}") || Semi()) return;
      Stmt();
    } else {
      SimpleStmt(false);
    }
  }

  // Answers true for a range clause.
  bool SimpleStmt(bool range_ok) {
    if (range_ok && Keyword("range")) {
      ++p_;
      Expr();
      return true;
    }
    // An expression list comes first, as in `x, y` or `v, ok`. For `:=`, every item on the left
    // must be a plain identifier, so `a.b := 1` fails.
    std::vector<ExprInfo> lhs = ExprList();
    static const std::string_view kAssign[] = {"=",  "+=", "-=",  "*=",  "/=", "%=",
                                               "&=", "|=", "^=", "<<=", ">>=", "&^="};
    bool define = Op(":=");
    bool assign = define;
    for (auto a : kAssign) assign = assign || Op(a);
    if (assign) {
      if (define)
        for (const auto& e : lhs)
          if (!e.ident) Fail("non-name on left side of :=");
      ++p_;
      if (range_ok && Keyword("range")) {
        ++p_;
        Expr();
        return true;
      }
      ExprList();
      return false;
    }
    // Without an assignment operator only one expression may stand. It is an expression statement,
    // a send `ch <- 1` (BinaryOp leaves "<-" out, so the expression stops before it), or `x++`.
    if (lhs.size() > 1) Fail("expected := or = or comma");
    if (Op("<-")) {
      ++p_;
      Expr();
    } else if (Op("++") || Op("--")) {
      ++p_;
    }
    return false;
  }

  // The header of if, switch and for: "{" opens the body there.
  template <class F>
  void Header(F&& fn) {
    int lev = expr_lev_;
    // The level -1 makes a "{" after a plain type name end the header. Otherwise, in `for _, it :=
    // range items {`, the name items would start a composite literal. Parentheses reset the level
    // to 0, which is why `(Point{}).X` works in a condition.
    expr_lev_ = -1;
    fn();
    expr_lev_ = lev;
  }

  void If() {
    ++p_;
    Header([&] {
      // With no semicolon, the single simple statement is the condition; after a semicolon the
      // condition is mandatory. An else takes only another if or a block, so `else x()` fails.
      if (Op("{")) Fail("missing condition in if statement");
      if (!Semi()) SimpleStmt(false);
      if (Semi()) {
        ++p_;
        if (Op("{")) Fail("missing condition in if statement");
        SimpleStmt(false);
      }
    });
    Block();
    if (Keyword("else")) {
      ++p_;
      if (Keyword("if")) If();
      else if (Op("{")) Block();
      else Fail("expected if statement or block");
    }
  }

  void Switch() {
    ++p_;
    Header([&] {
      // The header may be empty, an init, a tag, or both. A type switch guard `v := any(n).(type)`
      // passes as a definition whose right side ends in `.(type)`.
      if (Op("{")) return;
      if (!Semi()) SimpleStmt(false);
      if (Semi()) {
        ++p_;
        if (!Op("{")) SimpleStmt(false);
      }
    });
    ExpectOp("{");
    while (!Op("}")) {
      // Case lists go through ExprList, which also reads type-switch cases such as `[]string`,
      // `map[string]int` or `*Point`, because Operand and Unary accept those forms.
      if (Keyword("case")) {
        ++p_;
        ExprList();
      } else if (Keyword("default")) {
        ++p_;
      } else {
        Fail("expected case or default or }");
      }
      ExpectOp(":");
      StmtList();
    }
    ++p_;
  }

  void Select() {
    ++p_;
    ExpectOp("{");
    while (!Op("}")) {
      if (Keyword("case")) {
        ++p_;
        // A select case is a simple statement: a send, or a receive with or without `v, ok :=`.
        SimpleStmt(false);
      } else if (Keyword("default")) {
        ++p_;
      } else {
        Fail("expected case or default or }");
      }
      ExpectOp(":");
      StmtList();
    }
    ++p_;
  }

  void For() {
    ++p_;
    Header([&] {
      // Accepted forms are `for {`, `for cond {`, `for range x {`, `for k, v := range x {` and
      // three clauses. After a first semicolon the second is required, so `for i := 0; i < 3 {`
      // fails with the for-clause message.
      if (Op("{")) return;
      bool range = false;
      if (!Semi()) range = SimpleStmt(true);
      if (range || Op("{")) return;
      if (!Semi()) Fail("expected for loop condition");
      ++p_;
      if (!Semi()) SimpleStmt(false);
      if (!Semi()) Fail("expected ';' in for clause");
      ++p_;
      if (!Op("{")) SimpleStmt(false);
    });
    Block();
  }

  // ---- expressions ----

  std::vector<ExprInfo> ExprList() {
    std::vector<ExprInfo> out{Expr()};
    while (Op(",")) {
      ++p_;
      out.push_back(Expr());
    }
    return out;
  }

  bool BinaryOp() const {
    static const std::string_view kOps[] = {"||", "&&", "==", "!=", "<", "<=", ">", ">=", "+", "-",
                                            "|",  "^",  "*",  "/",  "%", "<<", ">>", "&", "&^"};
    if (!KindAt(p_, TokKind::Op)) return false;
    for (auto o : kOps)
      if (t_[p_].text == o) return true;
    return false;
  }

  ExprInfo Expr() {
    Depth d(*this);
    ExprInfo e = Unary();
    // Operators are read in a flat chain without precedence, which is enough to accept or refuse.
    // Any operator clears the info, since `a + b` is neither a name nor a type.
    while (BinaryOp()) {
      ++p_;
      Unary();
      e = {};
    }
    return e;
  }

  ExprInfo Unary() {
    Depth d(*this);
    // Prefix operators include "~" for constraint terms and "*", which also forms pointer types in
    // conversions like `(*Point)(nil)`.
    if (Op("+") || Op("-") || Op("!") || Op("^") || Op("&") || Op("~") || Op("*")) {
      ++p_;
      Unary();
      return {};
    }
    if (Op("<-")) {
      ++p_;
      // `<-chan T` is a type; otherwise "<-" is a receive, as in `l := <-rch`.
      if (Keyword("chan")) {
        ++p_;
        Type();
        return {};
      }
      Unary();
      return {};
    }
    return Primary();
  }

  ExprInfo Primary() {
    ExprInfo e = Operand();
    for (;;) {
      if (Op(".")) {
        ++p_;
        if (Ident()) {
          ++p_;
          // A selector keeps type_name only after a single identifier, so `pkg.T` may head a
          // literal but `a.b.c` may not. The ident flag is cleared either way.
          e = {false, e.type_name && e.ident, false};
        } else if (Op("(")) {
          ++p_;
          // `.(type)` is the type switch guard; anything else in parentheses is the asserted type.
          if (Keyword("type")) ++p_;
          else Type();
          ExpectOp(")");
          e = {};
        } else {
          Fail("expected selector or type assertion");
        }
      } else if (Op("[")) {
        // Reads an index, a slice `[a:b]` or `[a:b:c]`, or a type argument list with an optional
        // trailing comma. type_name survives, so `Pair[string, int]{...}` still heads a literal.
        ++p_;
        int lev = expr_lev_;
        expr_lev_ = 0;
        if (!Op(":")) Expr();
        if (Op(":")) {
          ++p_;
          if (!Op("]") && !Op(":")) Expr();
          if (Op(":")) {
            ++p_;
            Expr();
          }
        } else {
          while (Op(",")) {
            ++p_;
            if (Op("]")) break;
            Expr();
          }
        }
        expr_lev_ = lev;
        ExpectOp("]");
        e = {false, e.type_name, false};
      } else if (Op("(")) {
        ++p_;
        int lev = expr_lev_;
        expr_lev_ = 0;
        // Arguments may spread with "..." and end with a trailing comma, as in a multi-line
        // AutoMigrate call.
        while (!Op(")")) {
          Expr();
          if (Op("...")) ++p_;
          if (!Op(",")) break;
          ++p_;
        }
        expr_lev_ = lev;
        ExpectOp(")");
        e = {};
      } else if (Op("{") && (e.literal_type || (e.type_name && expr_lev_ >= 0))) {
        LiteralValue();
        e = {};
      } else {
        return e;
      }
    }
  }

  ExprInfo Operand() {
    if (KindAt(p_, TokKind::Number) || KindAt(p_, TokKind::String) || KindAt(p_, TokKind::Rune)) {
      ++p_;
      return {};
    }
    if (Ident()) {
      ++p_;
      return {true, true, false};
    }
    // Each parenthesis goes through the Depth-guarded Expr, so very deep nesting fails on the
    // guard.
    if (Op("(")) {
      ++p_;
      int lev = expr_lev_;
      expr_lev_ = 0;
      Expr();
      expr_lev_ = lev;
      ExpectOp(")");
      return {};
    }
    // Without a body this is a function type, as in a type switch case.
    if (Keyword("func")) {
      ++p_;
      Signature();
      if (Op("{")) FuncBody();
      return {};
    }
    // An array, slice, map or struct type written out may head a composite literal; chan and
    // interface types stand as plain operands.
    if (Op("[") || Keyword("map") || Keyword("struct")) {
      Type();
      return {false, false, true};
    }
    if (Keyword("chan") || Keyword("interface")) {
      Type();
      return {};
    }
    Fail("expected operand");
  }

  void LiteralValue() {
    Depth d(*this);
    ExpectOp("{");
    int lev = expr_lev_;
    expr_lev_ = 0;
    // Elements are `key: value` or a bare value, and a trailing comma is allowed.
    while (!Op("}")) {
      Element();
      if (Op(":")) {
        ++p_;
        Element();
      }
      if (!Op(",")) break;
      ++p_;
    }
    expr_lev_ = lev;
    // A newline after the last element with no comma produces a virtual semicolon, which gets its
    // own message and locates the failure at that newline.
    if (Semi()) Fail("missing ',' before newline in composite literal");
    ExpectOp("}");
  }

  void Element() {
    // A bare brace is a literal whose type is elided, like `{1, 2}` in `map[Point]string{{1, 2}:
    // "p"}`.
    if (Op("{")) LiteralValue();
    else Expr();
  }
};

}  // namespace

Status CheckSyntax(const GoFile& f) {
  Checker c(f);
  try {
    c.File();
  } catch (const SyntaxFail& e) {
    const auto& toks = f.Tokens();
    // A failure past the last token is placed at the end of the text.
    size_t pos = e.tok < toks.size() ? toks[e.tok].begin : f.Text().size();
    size_t line = 1;
    // The line is one plus the count of newlines before the position.
    for (size_t i = 0; i < pos && i < f.Text().size(); ++i) line += f.Text()[i] == '\n';
    std::string near;
    if (e.tok >= toks.size()) near = "EOF";
    else if (toks[e.tok].kind == TokKind::Semi && toks[e.tok].text.empty()) near = "newline";
    else near = std::string(toks[e.tok].text);
    return Error("line " + std::to_string(line) + ": syntax error: unexpected " + near + ", " + e.what);
  }
  return {};
}

}  // namespace kvz::ast
