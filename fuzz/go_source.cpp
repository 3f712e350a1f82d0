// The syntax checker and the source injector of the code generator, over
// any text as the Go file they edit. Oracles: nothing ends the process; an
// edit that succeeds leaves well-formed source (the injector checks that
// itself before writing); a table or route registration followed by its
// undo gives back the file byte for byte, when the file held nothing of
// the names the edit adds and no single-line import declaration.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "utils/ast/ast.h"
#include "utils/ast/go_source.h"

namespace {

std::string g_path;

void Write(const std::string& text) {
  std::ofstream out(g_path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string Read();

// Shows what the undo left, for the finding's report.
[[noreturn]] void Differs(const char* what) {
  std::fprintf(stderr, "%s undo differs; the file reads:\n%s\n", what, Read().c_str());
  std::abort();
}

std::string Read() {
  std::ifstream in(g_path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const char* dir = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  g_path = std::string(dir) + "/kvz-fuzz-go-" + std::to_string(getpid()) + ".go";
  // The injector reports a file it cannot read on standard output.
  if (!freopen("/dev/null", "w", stdout)) return 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  auto f = kvz::ast::GoFile::Parse(text);
  if (!f.ok()) return 0;
  if (!kvz::ast::CheckSyntax(*f).ok()) return 0;
  (void)kvz::ast::FindFunction(*f, "RegisterTables");
  (void)kvz::ast::AddImport(*f, "server/model/fz");

  // The oracle holds where the edit is reversible from the text alone: the
  // names it adds are new, and no import declaration is a single line (the
  // edit turns one into a group, which no undo can tell from a group
  // written so).
  bool fresh = text.find("fz") == std::string::npos && text.find("Fz") == std::string::npos;
  for (const auto& d : f->Imports()) fresh = fresh && d.group.has_value();
  Write(text);
  if (kvz::ast::AddRegisterTablesAst(g_path, "RegisterTables", "fz", "", "Fzrec").ok() &&
      kvz::ast::RollGormBackFile(g_path, "fz", "Fzrec").ok() && fresh && Read() != text) {
    Differs("table registration");
  }
  Write(text);
  if (kvz::ast::AddRegisterTablesAst(g_path, "RegisterTables", "fz", "fzdb", "Fzrec").ok() &&
      kvz::ast::RollGormBackFile(g_path, "fz", "Fzrec").ok() && fresh && Read() != text) {
    Differs("business table registration");
  }
  Write(text);
  if (kvz::ast::AddRouterCode(g_path, "Routers", "fz", "Fzrec").ok() &&
      kvz::ast::RollRouterBackFile(g_path, "fz", "Fzrec").ok() && fresh && Read() != text) {
    Differs("route registration");
  }
  Write(text);
  (void)kvz::ast::ImportForAutoEnter(g_path, "ApiGroup", "FzApi");
  (void)kvz::ast::ImportReference(g_path, "server/fz", "FzGroup", "fz", "ApiGroup");
  (void)kvz::ast::CheckFile(g_path);
  return 0;
}
