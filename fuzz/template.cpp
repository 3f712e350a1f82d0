// The template engine of the code generator and the plug-in scaffold: any
// text as a template, run over a generator request's data. Oracle: a parse
// or an execution answers a value or an error, and never ends the process.
#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "utils/tmpl/template.h"

namespace {

const nlohmann::json& Data() {
  static const nlohmann::json d = nlohmann::json::parse(R"({
    "StructName": "Book", "Package": "shop", "PackageT": "Shop", "Abbreviation": "book",
    "Description": "图书", "NeedValid": true, "HasTimer": false, "NeedSort": false, "BusinessDB": "",
    "Fields": [
      {"FieldName": "Title", "FieldType": "string", "FieldJson": "title", "ColumnName": "title",
       "FieldSearchType": "LIKE", "Require": true, "DictType": "", "Comment": "c"},
      {"FieldName": "Price", "FieldType": "float64", "FieldJson": "price", "ColumnName": "price",
       "FieldSearchType": "BETWEEN", "Require": false, "DictType": "money", "Comment": ""}
    ],
    "DictTypes": ["money"], "Count": 2, "Empty": [], "Map": {"a": 1, "b": [1, 2]}
  })");
  return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto t = kvz::tmpl::Template::Parse("fuzz.tpl", in);
  if (!t.ok()) return 0;
  (void)t->Execute(Data());
  return 0;
}
