/*
 * Field describes one column of the entity and AutoCodeStruct the whole entity, including a few
 * flags the server derives itself. Before generation, Pretreatment renames two names that would
 * clash in the generated output: an abbreviation equal to a reserved word, and a package stem
 * ending in "test". Each rename adds a single "_" and is idempotent, so a second call changes
 * nothing.
 */
#pragma once
// The generator request: the description of one entity, which is also the
// data every generator template receives (by the field names below) and,
// as JSON, the stored request of a generation history row.
#include <string>
#include <vector>

#include "utils/record/record.h"

namespace kvz::model::system {

struct Field {
  std::string FieldName;
  std::string FieldDesc;
  std::string FieldType;
  std::string FieldJson;
  std::string DataTypeLong;
  std::string Comment;
  std::string ColumnName;
  std::string FieldSearchType;
  std::string DictType;
  bool Require = false;
  std::string ErrorText;
  bool Clearable = false;
  bool Sort = false;
};

struct AutoCodeStruct {
  std::string StructName;
  std::string TableName;
  std::string PackageName;
  std::string HumpPackageName;
  std::string Abbreviation;
  std::string Description;
  bool AutoCreateApiToSql = false;
  bool AutoCreateResource = false;
  bool AutoMoveFile = false;
  std::string BusinessDB;
  std::vector<Field> Fields;
  bool HasTimer = false;
  std::vector<std::string> DictTypes;  // filled by the server
  std::string Package;
  std::string PackageT;                // filled by the server
  bool NeedValid = false;
  bool NeedSort = false;
  bool HasPic = false;
  bool HasRichText = false;
  bool HasFile = false;
  bool NeedJSON = false;

  // An abbreviation that is a reserved word of the generated source gets "_".
  void KeyWord() {
    // Matching is exact and case-sensitive, so "Type" or "type " is left as it is.
    static const char* const kKeyWords[] = {
        "break", "case", "chan", "const", "continue", "default", "defer", "else", "fallthrough",
        "for", "func", "go", "goto", "if", "import", "interface", "map", "package",
        "range", "return", "select", "struct", "switch", "type", "var"};
    // Only one "_" is added before returning. For example, "type" becomes "type_", which is no
    // longer listed, so a later call leaves it unchanged.
    for (const char* k : kKeyWords)
      if (Abbreviation == k) {
        Abbreviation += "_";
        return;
      }
  }
  // A package stem longer than 3 bytes ending in "test" gets "_" (the
  // generated file would otherwise be taken for a test file).
  void SuffixTest() {
    // The size() > 3 guard keeps size() - 4 from wrapping below zero. For example, "abtest" (6
    // bytes) compares bytes 2 to 5 and becomes "abtest_", and "test" itself becomes "test_".
    // "ABTest" is left alone because the match is case-sensitive.
    if (HumpPackageName.size() > 3 && HumpPackageName.compare(HumpPackageName.size() - 4, 4, "test") == 0)
      HumpPackageName += "_";
  }
  // The two steps touch different fields, so their order does not change the result.
  void Pretreatment() {
    KeyWord();
    SuffixTest();
  }
};

}  // namespace kvz::model::system

// KVZ_S only shortens the registrations below. It is undefined after them so it does not leak into
// files that include this header.
#define KVZ_S kvz::model::system

KVZ_RECORD(KVZ_S::Field,
  KVZ_FIELD(KVZ_S::Field, FieldName).key("fieldName"),
  KVZ_FIELD(KVZ_S::Field, FieldDesc).key("fieldDesc"),
  KVZ_FIELD(KVZ_S::Field, FieldType).key("fieldType"),
  KVZ_FIELD(KVZ_S::Field, FieldJson).key("fieldJson"),
  KVZ_FIELD(KVZ_S::Field, DataTypeLong).key("dataTypeLong"),
  KVZ_FIELD(KVZ_S::Field, Comment).key("comment"),
  KVZ_FIELD(KVZ_S::Field, ColumnName).key("columnName"),
  KVZ_FIELD(KVZ_S::Field, FieldSearchType).key("fieldSearchType"),
  KVZ_FIELD(KVZ_S::Field, DictType).key("dictType"),
  KVZ_FIELD(KVZ_S::Field, Require).key("require"),
  KVZ_FIELD(KVZ_S::Field, ErrorText).key("errorText"),
  KVZ_FIELD(KVZ_S::Field, Clearable).key("clearable"),
  KVZ_FIELD(KVZ_S::Field, Sort).key("sort"));

// Fields is left out when empty, and HasTimer is registered with no key of its own. The nojson
// fields are kept out of the JSON form, so a stored history request does not carry them.
KVZ_RECORD(KVZ_S::AutoCodeStruct,
  KVZ_FIELD(KVZ_S::AutoCodeStruct, StructName).key("structName"),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, TableName).key("tableName"),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, PackageName).key("packageName"),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, HumpPackageName).key("humpPackageName"),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, Abbreviation).key("abbreviation"),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, Description).key("description"),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, AutoCreateApiToSql).key("autoCreateApiToSql"),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, AutoCreateResource).key("autoCreateResource"),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, AutoMoveFile).key("autoMoveFile"),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, BusinessDB).key("businessDB"),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, Fields).key("fields").omitempty(),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, HasTimer),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, DictTypes).nojson(),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, Package).key("package"),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, PackageT).nojson(),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, NeedValid).nojson(),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, NeedSort).nojson(),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, HasPic).nojson(),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, HasRichText).nojson(),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, HasFile).nojson(),
  KVZ_FIELD(KVZ_S::AutoCodeStruct, NeedJSON).nojson());

#undef KVZ_S
