#pragma once
// Source injection: registering generated code in the server source tree
// that the code generator moves its output into, and undoing it.
//
// Every edit reads one Go source file whole, finds its place through a
// small token-level model of the file (go_source.h), splices the new text in
// and writes the whole file back. Bytes the edit does not touch stay as they
// were, comments included, so an undo of a forward edit gives back the
// original text. A read or parse failure leaves the file unchanged.
// Library: kvz_ast (server/utils/ast/CMakeLists.txt).
#include <string>

#include "utils/error.h"

namespace kvz::ast {

// The request of ImportReference. PackageName is also the stem of the
// router variable that the "Routers" function gets.
struct Visitor {
  std::string ImportCode;   // import path to register (empty: none)
  std::string StructName;   // field added to every record named with "Group"
  std::string PackageName;  // qualifier of that field's type
  std::string GroupName;    // type selected in that package
};

// Package registration (group records of a package's enter.go files):
// appends the embedded field `field_type` to the record type `group_type`
// unless one of its fields already has that plain identifier as its type.
Status ImportForAutoEnter(const std::string& path, const std::string& group_type,
                          const std::string& field_type);

// Registration of a new generator package in a top-level enter.go: the
// import, a field `struct_name package_name.group_name` in every record whose
// name contains "Group", and `<package>Router := router.RouterGroupApp.<Title>`
// as the second statement of a "Routers" function.
Status ImportReference(const std::string& path, const std::string& import_code,
                       const std::string& struct_name, const std::string& package_name,
                       const std::string& group_name);

// Table registration in gorm.go: import "server/model/<pkg>", the business
// database variable `<db> := global.GetGlobalDBByDBName("<db>")` when db is
// not empty, and `<pkg>.<model>{}` as the last argument of every
// `<var>.AutoMigrate(...)` (a new such statement when there is none); <var>
// is db, or "db" when db is empty.
Status AddRegisterTablesAst(const std::string& path, const std::string& func_name,
                            const std::string& pkg, const std::string& db,
                            const std::string& model);

// Route registration in router.go: a block holding
// `<pkg>Router := router.RouterGroupApp.<Pkg>` before the last two statements
// of the function (unless a block already defines it) and the call
// `<pkg>Router.Init<model>Router(PrivateGroup)` at the end of that block.
Status AddRouterCode(const std::string& path, const std::string& func_name,
                     const std::string& pkg, const std::string& model);

// Undo of both registrations in the files "gorm.go" and "router.go" of the
// directory "initialize" under autocode.root and autocode.server. Each undo
// takes out exactly what its forward edit put in (a router block or a
// migration statement it made goes as a whole), so that a file no other
// generation touched reads byte for byte as before. Both halves run; the
// first failure is the result.
Status RollBackAst(const std::string& pkg, const std::string& model);
Status RollGormBack(const std::string& pkg, const std::string& model);
Status RollRouterBack(const std::string& pkg, const std::string& model);

// The same undo on a given file (the forms above join the path from the
// configuration and call these).
Status RollGormBackFile(const std::string& path, const std::string& pkg, const std::string& model);
Status RollRouterBackFile(const std::string& path, const std::string& pkg, const std::string& model);

// Reads the file and checks that it is well-formed source.
Status CheckFile(const std::string& path);

}  // namespace kvz::ast
