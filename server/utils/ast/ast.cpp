#include "utils/ast/ast.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <optional>

#include "config/config.h"
#include "global/config.h"
#include "utils/ast/go_source.h"
#include "utils/ast/path.h"
#include "utils/atomic_file.h"
#include "utils/file_operations.h"

namespace kvz::ast {

namespace {

// Generation and rollback already run one at a time under the generator's
// lock; this one keeps any other caller from interleaving a read and a
// write-back of the same file.
std::mutex& EditMutex() {
  static std::mutex m;
  return m;
}

// Reads and tokenises the file; the failure is also written to standard
// output as one line when echo is set.
Result<GoFile> Load(const std::string& path, bool echo) {
  auto text = utils::ReadWholeFile(path);
  if (!text) {
    if (echo) std::printf("%s\n", text.error().text().c_str());
    return text.error();
  }
  auto f = GoFile::Parse(std::move(*text));
  // A file that is not well-formed source is never edited: an edit could
  // only bury the fault deeper, and its undo could not find its way back.
  Status syntax = f ? CheckSyntax(*f) : Status(f.error());
  if (!syntax) {
    Error e(path + ":" + syntax.error().text());
    if (echo) std::printf("%s\n", e.text().c_str());
    return e;
  }
  return f;
}

// Writes the edited text, once it is known to be well-formed source too.
Status Store(const GoFile& f, const std::string& path, std::vector<Edit> edits) {
  if (edits.empty()) return {};
  std::string text = f.Apply(std::move(edits));
  auto after = GoFile::Parse(text);
  Status syntax = after ? CheckSyntax(*after) : Status(after.error());
  if (!syntax) return Error(path + ": the edit would leave invalid source (" + syntax.error().text() + ")");
  return utils::WriteFileAtomic(path, text, 0666);
}

// An edit that puts `line` as a new last item of the list between the
// brackets open and close, after the item that ends at token last_item
// (npos when the list is empty), in the indentation of that list.
Edit AppendItem(const GoFile& f, size_t open, size_t close, size_t last_item_first, size_t last_item_last,
                const std::string& line) {
  const Token& o = f.Tok(open);
  const Token& c = f.Tok(close);
  if (last_item_last != std::string::npos) {
    const Token& first = f.Tok(last_item_first);
    const Token& last = f.Tok(last_item_last);
    size_t eol = f.LineEnd(last.end);
    if (eol < c.begin) return Edit{eol, 0, "\n" + f.IndentAt(first.begin) + line};
    return Edit{last.end, 0, "\n" + f.IndentAt(o.begin) + "\t" + line + "\n" + f.IndentAt(o.begin)};
  }
  if (f.LineEnd(o.end) < c.begin) {
    // Empty and spread over lines: a line before the closing bracket's.
    return Edit{f.LineStart(c.begin), 0, f.IndentAt(c.begin) + "\t" + line + "\n"};
  }
  return Edit{c.begin, 0, "\n" + f.IndentAt(o.begin) + "\t" + line + "\n" + f.IndentAt(o.begin)};
}

Edit AppendStmt(const GoFile& f, const Block& b, const std::string& line) {
  auto stmts = f.Statements(b);
  if (stmts.empty()) return AppendItem(f, b.open, b.close, std::string::npos, std::string::npos, line);
  return AppendItem(f, b.open, b.close, stmts.back().first, stmts.back().last, line);
}

// The edit that takes a statement out together with the line break before
// it, so that a statement added on a line of its own leaves no trace.
Edit RemoveStmt(const GoFile& f, const Stmt& s) {
  size_t b = f.Tok(s.first).begin, e = f.Tok(s.last).end;
  size_t ls = f.LineStart(b), le = f.LineEnd(e);
  bool alone = f.IndentAt(b).size() == b - ls;
  // Alone on its line when nothing but blanks (or a comment) follows.
  std::string_view after(f.Text().data() + e, le - e);
  size_t k = after.find_first_not_of(" \t\r");
  bool ends_line = k == std::string_view::npos || after.substr(k, 2) == "//";
  if (alone && ends_line && ls > 0) return Edit{ls - 1, le - (ls - 1), ""};
  return Edit{b, e - b, ""};
}

// Struct fields: the names (empty for an embedded field) and the type's
// tokens, tag left out.
struct Field {
  Stmt stmt;
  std::vector<std::string> names;
  size_t type_first = 0, type_last = 0;
};

Field ReadField(const GoFile& f, const Stmt& s) {
  Field fd;
  fd.stmt = s;
  size_t last = s.last;
  if (last > s.first && f.Tok(last).kind == TokKind::String) --last;
  // Embedded forms: T, *T, p.T, *p.T (and generic instances T[...]).
  size_t i = s.first;
  if (f.IsOp(i, "*")) ++i;
  bool embedded = false;
  if (i <= last && f.Tok(i).kind == TokKind::Ident) {
    size_t j = i + 1;
    if (f.IsOp(j, ".") && j + 1 <= last && f.Tok(j + 1).kind == TokKind::Ident) j += 2;
    if (j <= last && f.IsOp(j, "[")) j = f.Match(j) + 1;
    embedded = j == last + 1;
  }
  if (embedded) {
    fd.type_first = s.first;
    fd.type_last = last;
    return fd;
  }
  i = s.first;
  while (i <= last && f.Tok(i).kind == TokKind::Ident) {
    fd.names.emplace_back(f.Tok(i).text);
    if (f.IsOp(i + 1, ",")) {
      i += 2;
    } else {
      ++i;
      break;
    }
  }
  fd.type_first = i;
  fd.type_last = last;
  return fd;
}

bool TypeIsIdent(const GoFile& f, const Field& fd, std::string_view name) {
  return fd.type_first == fd.type_last && f.IsIdent(fd.type_first, name);
}

struct StructType {
  std::string name;
  Block fields;  // the braces of struct { ... }
};

// Every type entry of the file whose type is a record type.
std::vector<StructType> StructTypes(const GoFile& f) {
  std::vector<StructType> out;
  auto entry = [&](size_t i) {
    if (i >= f.Tokens().size() || f.Tok(i).kind != TokKind::Ident) return;
    size_t j = i + 1;
    if (f.IsOp(j, "=")) ++j;
    if (j < f.Tokens().size() && f.Tok(j).kind == TokKind::Keyword && f.Tok(j).text == "struct" &&
        f.IsOp(j + 1, "{")) {
      out.push_back({std::string(f.Tok(i).text), Block{j + 1, f.Match(j + 1)}});
    }
  };
  for (size_t i = 0; i < f.Tokens().size(); ++i) {
    const Token& t = f.Tok(i);
    if (t.kind != TokKind::Keyword || t.text != "type" || (i > 0 && f.IsOp(i - 1, "("))) continue;
    if (f.IsOp(i + 1, "(")) {
      for (const Stmt& s : f.Statements(Block{i + 1, f.Match(i + 1)})) entry(s.first);
    } else {
      entry(i + 1);
    }
  }
  return out;
}

std::vector<Field> Fields(const GoFile& f, const Block& b) {
  std::vector<Field> out;
  for (const Stmt& s : f.Statements(b)) out.push_back(ReadField(f, s));
  return out;
}

// The named field `name type` appended to a record, aligned with the run
// of single-line named fields it joins (the type column padded with
// blanks, as the standard formatting of this source lays it out).
std::vector<Edit> AppendNamedField(const GoFile& f, const Block& b, const std::string& name,
                                   const std::string& type) {
  auto fields = Fields(f, b);
  if (fields.empty()) return {AppendItem(f, b.open, b.close, std::string::npos, std::string::npos, name + " " + type)};
  // The run: the last fields, each named, on consecutive single lines.
  std::vector<const Field*> run;
  size_t next_line_start = std::string::npos;
  for (size_t k = fields.size(); k-- > 0;) {
    const Field& fd = fields[k];
    size_t b0 = f.Tok(fd.stmt.first).begin, e0 = f.Tok(fd.stmt.last).end;
    bool one_line = f.LineEnd(b0) >= e0;
    if (fd.names.empty() || !one_line) break;
    if (next_line_start != std::string::npos && f.LineEnd(e0) + 1 != next_line_start) break;
    if (f.LineStart(b0) == f.LineStart(f.Tok(b.open).begin)) break;
    run.push_back(&fd);
    next_line_start = f.LineStart(b0);
  }
  std::vector<Edit> edits;
  size_t width = name.size();
  auto names_text = [&](const Field& fd) {
    size_t nb = f.Tok(fd.stmt.first).begin, ne = f.Tok(fd.type_first - 1).end;
    return std::make_pair(nb, ne);
  };
  for (const Field* fd : run) {
    auto [nb, ne] = names_text(*fd);
    width = std::max(width, ne - nb);
  }
  for (const Field* fd : run) {
    auto [nb, ne] = names_text(*fd);
    size_t tb = f.Tok(fd->type_first).begin;
    std::string gap(width + 1 - (ne - nb), ' ');
    if (f.Text().compare(ne, tb - ne, gap) != 0) edits.push_back({ne, tb - ne, gap});
  }
  const Field& last = fields.back();
  std::string line = name + std::string(width + 1 - name.size(), ' ') + type;
  if (run.empty()) line = name + " " + type;
  edits.push_back(AppendItem(f, b.open, b.close, last.stmt.first, last.stmt.last, line));
  return edits;
}

// Title case under English rules: each word's first letter upper case, the
// others lower case.
std::string Title(std::string_view s) {
  std::string out(s);
  bool start = true;
  for (char& c : out) {
    unsigned char u = c;
    if (std::isalpha(u)) {
      c = start ? std::toupper(u) : std::tolower(u);
      start = false;
    } else {
      start = !std::isdigit(u) && u != '\'';
    }
  }
  return out;
}

std::string GoQuote(std::string_view s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default:
        if (c < 0x20 || c == 0x7f) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\x%02x", c);
          out += buf;
        } else {
          out += char(c);
        }
    }
  }
  return out + "\"";
}

// The import entry for ImportReference: its grouped imports are kept
// sorted by path, so the entry goes before the first later path of the
// last run of entries (runs are separated by blank lines).
std::vector<Edit> AddSortedImport(const GoFile& f, const std::string& literal) {
  std::vector<Edit> edits;
  for (const ImportDecl& d : f.Imports()) {
    bool has = std::any_of(d.specs.begin(), d.specs.end(),
                           [&](const ImportSpec& s) { return f.Tok(s.path_tok).text == literal; });
    if (has) continue;
    if (!d.group || d.specs.empty()) {
      std::string path = literal.substr(1, literal.size() - 2);
      auto e = AddImport(f, path);
      // AddImport looks at every declaration; only this one's edit counts.
      for (auto& ed : e) {
        const Token& kw = f.Tok(d.import_tok);
        size_t end = d.group ? f.Tok(d.group->close).end : f.Tok(d.specs.back().path_tok).end;
        if (ed.pos >= kw.begin && ed.pos <= end) edits.push_back(ed);
      }
      continue;
    }
    size_t run_begin = 0;
    for (size_t k = 1; k < d.specs.size(); ++k) {
      size_t prev_end = f.Tok(d.specs[k - 1].path_tok).end;
      size_t b = f.Tok(d.specs[k].first_tok).begin;
      if (std::count(f.Text().begin() + prev_end, f.Text().begin() + b, '\n') > 1) run_begin = k;
    }
    const ImportSpec* before = nullptr;
    for (size_t k = run_begin; k < d.specs.size(); ++k) {
      if (f.Tok(d.specs[k].path_tok).text > literal) {
        before = &d.specs[k];
        break;
      }
    }
    if (before && f.LineStart(f.Tok(before->first_tok).begin) != f.LineStart(f.Tok(d.import_tok).begin)) {
      size_t b = f.Tok(before->first_tok).begin;
      edits.push_back({f.LineStart(b), 0, f.IndentAt(b) + literal + "\n"});
    } else {
      const ImportSpec& last = d.specs.back();
      edits.push_back(
          AppendItem(f, d.group->open, d.group->close, last.first_tok, last.path_tok, literal));
    }
  }
  return edits;
}

// The expression statement `<var>.AutoMigrate(...)` whose call opens at
// paren, when the call is the whole statement, with <var>.
std::optional<std::pair<Stmt, std::string>> MigrationStatement(const GoFile& f, size_t paren) {
  if (paren < 3 || !f.IsIdent(paren - 1, "AutoMigrate") || !f.IsOp(paren - 2, ".") ||
      f.Tok(paren - 3).kind != TokKind::Ident || (paren >= 4 && f.IsOp(paren - 4, ".")))
    return std::nullopt;
  size_t close = f.Match(paren);
  for (const Block& b : f.AllBlocks()) {
    for (const Stmt& st : f.Statements(b)) {
      if (st.first == paren - 3 && st.last == close) return std::make_pair(st, std::string(f.Tok(paren - 3).text));
    }
  }
  return std::nullopt;
}

// The definition `<var> := global.GetGlobalDBByDBName("...")` beside the
// statement `removed`, when nothing else in that block uses <var>.
std::optional<Stmt> UnusedHandle(const GoFile& f, const Stmt& removed, const std::string& var) {
  for (const Block& b : f.AllBlocks()) {
    auto stmts = f.Statements(b);
    bool here = std::any_of(stmts.begin(), stmts.end(),
                            [&](const Stmt& st) { return st.first == removed.first && st.last == removed.last; });
    if (!here) continue;
    std::optional<Stmt> def;
    for (const Stmt& st : stmts) {
      auto lhs = f.AssignLhs(st);
      if (lhs.size() == 1 && lhs.front() == var && f.HasSelector(st.first, st.last, "global", "GetGlobalDBByDBName"))
        def = st;
    }
    if (!def) return std::nullopt;
    for (size_t i = b.open; i <= b.close; ++i) {
      bool inside = (i >= def->first && i <= def->last) || (i >= removed.first && i <= removed.last);
      if (!inside && f.IsIdent(i, var)) return std::nullopt;
    }
    return def;
  }
  return std::nullopt;
}

std::string InitializeFile(const std::string& name) {
  auto cfg = global::KVZ_CONFIG();
  return JoinPath({cfg->AutoCode.Root, cfg->AutoCode.Server, "initialize", name});
}

}  // namespace

Status ImportForAutoEnter(const std::string& path, const std::string& group_type,
                          const std::string& field_type) {
  std::lock_guard lock(EditMutex());
  auto f = Load(path, true);
  if (!f) return f.error();
  std::vector<Edit> edits;
  for (const StructType& st : StructTypes(*f)) {
    if (st.name != group_type) continue;
    auto fields = Fields(*f, st.fields);
    bool has = std::any_of(fields.begin(), fields.end(),
                           [&](const Field& fd) { return TypeIsIdent(*f, fd, field_type); });
    if (has) continue;
    if (fields.empty()) {
      edits.push_back(AppendItem(*f, st.fields.open, st.fields.close, std::string::npos, std::string::npos,
                                 field_type));
    } else {
      edits.push_back(AppendItem(*f, st.fields.open, st.fields.close, fields.back().stmt.first,
                                 fields.back().stmt.last, field_type));
    }
  }
  return Store(*f, path, std::move(edits));
}

Status ImportReference(const std::string& path, const std::string& import_code,
                       const std::string& struct_name, const std::string& package_name,
                       const std::string& group_name) {
  std::lock_guard lock(EditMutex());
  auto f = Load(path, false);
  if (!f) return f.error();
  Visitor v{std::string(utils::TrimSpaceText(import_code)), struct_name, package_name, group_name};
  std::vector<Edit> edits;
  if (!v.ImportCode.empty()) {
    auto e = AddSortedImport(*f, GoQuote(v.ImportCode));
    edits.insert(edits.end(), e.begin(), e.end());
  }
  if (!v.StructName.empty() && !v.PackageName.empty() && !v.GroupName.empty()) {
    for (const StructType& st : StructTypes(*f)) {
      if (st.name.find("Group") == std::string::npos) continue;
      auto fields = Fields(*f, st.fields);
      bool has = std::any_of(fields.begin(), fields.end(), [&](const Field& fd) {
        return std::find(fd.names.begin(), fd.names.end(), v.StructName) != fd.names.end();
      });
      if (has) continue;
      auto e = AppendNamedField(*f, st.fields, v.StructName, v.PackageName + "." + v.GroupName);
      edits.insert(edits.end(), e.begin(), e.end());
    }
  }
  for (const FuncDecl& fd : f->Funcs()) {
    if (fd.name != "Routers") continue;
    std::string var = v.PackageName + "Router";
    auto stmts = f->Statements(fd.body);
    bool has = std::any_of(stmts.begin(), stmts.end(), [&](const Stmt& s) {
      auto lhs = f->AssignLhs(s);
      return std::find(lhs.begin(), lhs.end(), var) != lhs.end();
    });
    if (has) continue;
    if (stmts.empty()) return Error("func Routers: no first statement to put " + var + " after");
    std::string def = var + " := router.RouterGroupApp." + Title(v.PackageName);
    const Stmt& first = stmts.front();
    size_t end = f->Tok(first.last).end;
    if (stmts.size() > 1 && f->LineEnd(end) > f->Tok(stmts[1].first).begin) {
      edits.push_back({f->Tok(stmts[1].first).begin, 0, def + "; "});
    } else {
      edits.push_back({f->LineEnd(end), 0, "\n" + f->IndentAt(f->Tok(first.first).begin) + def});
    }
  }
  return Store(*f, path, std::move(edits));
}

Status AddRegisterTablesAst(const std::string& path, const std::string& func_name,
                            const std::string& pkg, const std::string& db,
                            const std::string& model) {
  std::lock_guard lock(EditMutex());
  auto f = Load(path, true);
  if (!f) return f.error();
  std::vector<Edit> edits = AddImport(*f, "server/model/" + pkg);
  auto fn = FindFunction(*f, func_name);
  if (!fn) return Error("func " + func_name + " not found in " + path);
  const Block& body = fn->body;
  auto stmts = f->Statements(body);

  // addDBVar: the business database's handle, first in the body.
  if (!db.empty()) {
    bool has = std::any_of(stmts.begin(), stmts.end(), [&](const Stmt& s) {
      auto lhs = f->AssignLhs(s);
      return !lhs.empty() && lhs.front() == db;
    });
    if (!has) {
      std::string def = db + " := global.GetGlobalDBByDBName(\"" + db + "\")";
      if (stmts.empty()) {
        edits.push_back(AppendStmt(*f, body, def));
      } else {
        size_t b = f->Tok(stmts.front().first).begin;
        edits.push_back({f->LineStart(b), 0, f->IndentAt(b) + def + "\n"});
      }
    }
  }

  // addAutoMigrate: the literal joins every <var>.AutoMigrate(...) call.
  const std::string var = db.empty() ? "db" : db;
  const std::string lit = pkg + "." + model + "{}";
  bool found = false;
  size_t skip_until = 0;
  for (size_t paren : f->CallsIn(body.open, body.close)) {
    if (paren < skip_until) continue;
    if (paren < 3 || !f->IsIdent(paren - 1, "AutoMigrate") || !f->IsOp(paren - 2, ".") ||
        !f->IsIdent(paren - 3, var) || (paren >= 4 && f->IsOp(paren - 4, "."))) {
      continue;
    }
    found = true;
    size_t close = f->Match(paren);
    skip_until = close;
    if (!NeedAppendModel(*f, paren - 3, close, pkg, model)) continue;
    auto args = f->Args(paren);
    if (args.empty()) {
      edits.push_back({f->Tok(close).begin, 0, lit});
      continue;
    }
    const Stmt& last = args.back();
    const Token& lt = f->Tok(last.last);
    bool trailing_comma = f->IsOp(last.last + 1, ",");
    if (f->LineEnd(lt.end) < f->Tok(close).begin) {
      edits.push_back({f->LineEnd(lt.end), 0, "\n" + f->IndentAt(f->Tok(last.first).begin) + lit + ","});
    } else if (trailing_comma) {
      edits.push_back({f->Tok(last.last + 1).end, 0, " " + lit + ","});
    } else {
      edits.push_back({lt.end, 0, ", " + lit});
    }
  }
  if (!found) edits.push_back(AppendStmt(*f, body, var + ".AutoMigrate(" + lit + ")"));
  return Store(*f, path, std::move(edits));
}

Status AddRouterCode(const std::string& path, const std::string& func_name,
                     const std::string& pkg, const std::string& model) {
  std::lock_guard lock(EditMutex());
  auto f = Load(path, true);
  if (!f) return f.error();
  auto fn = FindFunction(*f, func_name);
  if (!fn) return Error("func " + func_name + " not found in " + path);
  if (pkg.empty()) return Error("the package name is empty");
  std::string Pkg = pkg;
  Pkg[0] = char(std::toupper(static_cast<unsigned char>(Pkg[0])));
  const std::string var = pkg + "Router";
  const std::string init = "Init" + model + "Router";
  const std::string call = var + "." + init + "(PrivateGroup)";

  // needAppendRouter: the last block whose direct statements define <var>.
  std::optional<Block> router_block;
  for (const Block& b : f->BlocksIn(fn->body)) {
    for (const Stmt& s : f->Statements(b)) {
      auto lhs = f->AssignLhs(s);
      if (!lhs.empty() && lhs.front() == var) {
        router_block = b;
        break;
      }
    }
  }
  // needAppendInit: no call <var>.Init<Model>Router(...) anywhere yet.
  bool need_init = true;
  for (size_t paren : f->CallsIn(fn->body.open, fn->body.close)) {
    if (paren >= 3 && f->IsIdent(paren - 1, init) && f->IsOp(paren - 2, ".") && f->IsIdent(paren - 3, var) &&
        !(paren >= 4 && f->IsOp(paren - 4, "."))) {
      need_init = false;
    }
  }
  std::vector<Edit> edits;
  if (!router_block) {
    auto stmts = f->Statements(fn->body);
    if (stmts.size() < 2) {
      return Error("func " + func_name + " has fewer than two statements: no place for the router block");
    }
    size_t b = f->Tok(stmts[stmts.size() - 2].first).begin;
    std::string in = f->IndentAt(b);
    std::string block = in + "{\n" + in + "\t" + var + " := router.RouterGroupApp." + Pkg + "\n";
    if (need_init) block += in + "\t" + call + "\n";
    block += in + "}\n";
    edits.push_back({f->LineStart(b), 0, block});
  } else if (need_init) {
    edits.push_back(AppendStmt(*f, *router_block, call));
  }
  return Store(*f, path, std::move(edits));
}

Status RollGormBackFile(const std::string& path, const std::string& pkg, const std::string& model) {
  std::lock_guard lock(EditMutex());
  auto f = Load(path, true);
  if (!f) return f.error();
  int count = 0;
  std::optional<std::pair<size_t, size_t>> hit;  // (paren, argument index)
  for (size_t paren : f->CallsIn(0, f->Tokens().size() - 1)) {
    auto args = f->Args(paren);
    for (size_t k = 0; k < args.size(); ++k) {
      for (size_t i = args[k].first; i <= args[k].last; ++i) count += f->IsIdent(i, pkg);
      if (f->HasIdent(args[k].first, args[k].last, pkg) && f->HasIdent(args[k].first, args[k].last, model)) {
        hit = {paren, k};
      }
    }
  }
  std::vector<Edit> edits;
  if (hit) {
    auto args = f->Args(hit->first);
    size_t k = hit->second;
    // A statement `<var>.AutoMigrate(<lit>)` of its own is what the
    // forward edit makes when it finds no migration call to join, for the
    // main database as for a business one: it goes as a whole, and so does
    // a business database's handle definition that nothing else uses any
    // more. (An empty migration call left behind would read as a change
    // the generator made and never took back.)
    // Such a statement holds nothing between its parentheses but the
    // literal; one with a comment or a line break inside was written by
    // hand, and keeps all but the literal.
    std::optional<std::pair<Stmt, std::string>> whole;
    if (args.size() == 1 && f->Tok(hit->first).end == f->Tok(args[0].first).begin &&
        f->Tok(args[0].last).end == f->Tok(f->Match(hit->first)).begin)
      whole = MigrationStatement(*f, hit->first);
    if (whole) {
      edits.push_back(RemoveStmt(*f, whole->first));
      if (auto handle = UnusedHandle(*f, whole->first, whole->second)) edits.push_back(RemoveStmt(*f, *handle));
    } else if (args.size() == 1) {
      // Only the literal (with its comma, and its line when it has one of
      // its own): what else stands between the parentheses stays.
      size_t last = args[0].last;
      if (f->IsOp(last + 1, ",")) ++last;
      edits.push_back(RemoveStmt(*f, Stmt{args[0].first, last}));
    } else if (k + 1 < args.size()) {
      size_t b = f->Tok(args[k].first).begin, e = f->Tok(args[k + 1].first).begin;
      edits.push_back({b, e - b, ""});
    } else {
      size_t b = f->Tok(args[k - 1].last).end, e = f->Tok(args[k].last).end;
      edits.push_back({b, e - b, ""});
    }
  }
  if (count == 1) {
    // The forward edit adds the import to every import declaration that
    // lacks it; the undo takes it out of each.
    const std::string want = "server/model/" + pkg;
    auto imports = f->Imports();
    for (const ImportDecl& decl : imports) {
      const ImportSpec* spec = nullptr;
      for (const ImportSpec& s : decl.specs)
        if (s.path == want) spec = &s;
      if (!spec) continue;
      if (decl.group) {
        edits.push_back(RemoveStmt(*f, Stmt{spec->first_tok, spec->path_tok}));
      } else {
        size_t b = f->LineStart(f->Tok(decl.import_tok).begin);
        size_t e = f->LineEnd(f->Tok(spec->path_tok).end);
        edits.push_back({b, std::min(e + 1, f->Text().size()) - b, ""});
      }
    }
  }
  return Store(*f, path, std::move(edits));
}

Status RollRouterBackFile(const std::string& path, const std::string& pkg, const std::string& model) {
  std::lock_guard lock(EditMutex());
  auto f = Load(path, true);
  if (!f) return f.error();
  const std::string var = pkg + "Router";
  const std::string init = "Init" + model + "Router";
  std::optional<Block> block;
  for (const Block& b : f->AllBlocks()) {
    if (f->HasIdent(b.open, b.close, var)) block = b;
  }
  if (!block) return {};
  auto stmts = f->Statements(*block);
  std::optional<size_t> victim;
  for (size_t k = 0; k < stmts.size(); ++k) {
    if (f->IsExprStmt(stmts[k]) && f->HasIdent(stmts[k].first, stmts[k].last, init)) victim = k;
  }
  if (!victim) return {};
  std::vector<Edit> edits;
  if (stmts.size() == 2 && f->AssignLhs(stmts[1 - *victim]) == std::vector<std::string>{var}) {
    // Only the router variable would remain: the block is the one the
    // forward edit made, and it goes as a whole, so that the file reads as
    // it did before.
    edits.push_back(RemoveStmt(*f, Stmt{block->open, block->close}));
  } else {
    edits.push_back(RemoveStmt(*f, stmts[*victim]));
    if (stmts.size() == 2) edits.push_back(RemoveStmt(*f, stmts[1 - *victim]));
  }
  return Store(*f, path, std::move(edits));
}

Status RollGormBack(const std::string& pkg, const std::string& model) {
  return RollGormBackFile(InitializeFile("gorm.go"), pkg, model);
}

Status RollRouterBack(const std::string& pkg, const std::string& model) {
  return RollRouterBackFile(InitializeFile("router.go"), pkg, model);
}

Status RollBackAst(const std::string& pkg, const std::string& model) {
  // Both halves always run; either one's failure means a file was not put
  // back, and the caller must hear of it.
  Status gorm = RollGormBack(pkg, model);
  Status router = RollRouterBack(pkg, model);
  return gorm ? router : gorm;
}

Status CheckFile(const std::string& path) {
  auto f = Load(path, false);
  if (!f) return f.error();
  return {};
}

}  // namespace kvz::ast
