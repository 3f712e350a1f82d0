/*
 * Tests the template engine end to end: each case parses a source string, runs it over one fixed
 * JSON value, and compares the rendered text or the error text exactly. The cases cover the
 * supported language subset, parse errors that name the line, a missing field failing only at
 * execution, printf %q escaping of arbitrary bytes, a bound on nesting depth, and a missing file.
 * Tables of Case are looped so each assertion message carries the case's name.
 */
#include "utils/tmpl/template.h"

#include <gtest/gtest.h>

#include <functional>

#include <nlohmann/json.hpp>

namespace kvz::tmpl {
namespace {

using json = nlohmann::json;

// The keys are the names templates use. Empty is an empty array so range/else and or take their
// false paths, Count 2 feeds %d, and Fields holds two records so index 1 and len are exercised.
json Data() {
  return json::parse(R"({
    "StructName": "Book", "PackageName": "book", "NeedValid": true, "HasTimer": false,
    "Fields": [
      {"FieldName": "Title", "FieldType": "string", "Require": true, "DictType": ""},
      {"FieldName": "Price", "FieldType": "float64", "Require": false, "DictType": "money"}
    ],
    "DictTypes": ["money"], "Count": 2, "Empty": []
  })");
}

// The name is also passed as the template name, so parse errors embed it, as in "template:
// unclosed:2: ...".
struct Case {
  const char* name;
  const char* src;
  const char* want;
};

TEST(TemplateTest, RendersTheLanguageSubset) {
  // In "bool and nil print", index with a missing key prints <no value> instead of failing, unlike
  // the missing field in MissingFieldFailsAtExecution. In "index", %v of a record prints its keys
  // sorted.
  const Case cases[] = {
      {"field", "type {{.StructName}} struct", "type Book struct"},
      {"root var", "{{range .Fields}}{{$.PackageName}}.{{.FieldName}} {{end}}", "book.Title book.Price "},
      {"trim markers", "a  {{- .PackageName -}}  \n b", "abookb"},
      {"comment", "x{{/* gone */}}y{{- /* gone */ -}} z", "xyz"},
      {"if else", "{{if .HasTimer}}t{{else if .NeedValid}}v{{else}}n{{end}}", "v"},
      {"range else", "{{range .Empty}}x{{else}}none{{end}}", "none"},
      {"range index", "{{range $i, $f := .Fields}}{{$i}}={{$f.FieldName}};{{end}}", "0=Title;1=Price;"},
      {"eq many", "{{range .Fields}}{{if eq .FieldType \"int\" \"float64\"}}{{.FieldName}}{{end}}{{end}}", "Price"},
      {"and or not", "{{if and .NeedValid (not .HasTimer)}}ok{{end}}{{if or .HasTimer .Empty}}no{{end}}", "ok"},
      {"ne string", "{{range .Fields}}{{if ne .DictType \"\"}}{{.DictType}}{{end}}{{end}}", "money"},
      {"pipe", "{{.StructName | printf \"%sApi\"}}", "BookApi"},
      {"printf", "{{printf \"%s-%d-%q\" .PackageName .Count \"a\\\"b\"}}", "book-2-\"a\\\"b\""},
      {"len lt", "{{if lt (len .Fields) 3}}{{len .Fields}}{{end}}", "2"},
      {"variables", "{{$n := .StructName}}{{with .Fields}}{{$n}}{{len .}}{{end}}{{$n = \"X\"}}{{$n}}", "Book2X"},
      {"index", "{{index .Fields 1 | printf \"%v\"}}|{{(index .Fields 0).FieldName}}",
       "map[DictType:money FieldName:Price FieldType:float64 Require:false]|Title"},
      {"raw string", "{{`a\"b`}}", "a\"b"},
      {"braces in string", "{{\"}}\"}}", "}}"},
      {"bool and nil print", "{{.NeedValid}} {{index .Fields 0 \"missing\"}}", "true <no value>"},
  };
  // ASSERT returns from the whole test, so the first case that fails to parse or execute stops the
  // cases after it.
  for (const auto& c : cases) {
    auto t = Template::Parse(c.name, c.src);
    ASSERT_TRUE(t.ok()) << c.name << ": " << t.error().text();
    auto out = t->Execute(Data());
    ASSERT_TRUE(out.ok()) << c.name << ": " << out.error().text();
    EXPECT_EQ(*out, c.want) << c.name;
  }
}

TEST(TemplateTest, ParseErrorsNameTheLine) {
  const Case cases[] = {
      {"unclosed", "a\n{{if .X}}b", "template: unclosed:2: unexpected EOF"},
      {"stray end", "{{end}}", "template: stray end:1: unexpected {{end}}"},
      {"unknown func", "\n\n{{foo .X}}", "template: unknown func:3: function \"foo\" not defined"},
      {"open action", "{{.X", "template: open action:1: unclosed action"},
  };
  for (const auto& c : cases) {
    auto t = Template::Parse(c.name, c.src);
    ASSERT_FALSE(t.ok()) << c.name;
    EXPECT_EQ(t.error().text(), c.want) << c.name;
  }
}

TEST(TemplateTest, MissingFieldFailsAtExecution) {
  auto t = Template::Parse("api.go.tpl", "line1\n{{range .Fields}}{{.Nope}}{{end}}");
  ASSERT_TRUE(t.ok());
  auto out = t->Execute(Data());
  ASSERT_FALSE(out.ok());
  EXPECT_EQ(out.error().text(),
            "template: api.go.tpl:2: executing \"api.go.tpl\" at <.Nope>: can't evaluate field Nope in type struct");
}

// Valid UTF-8 is kept as is, while invalid, truncated or surrogate sequences and control bytes
// other than \t and \n are written as \xNN, one per byte.
TEST(TemplateTest, QuotesAnyText) {
  const Case cases[] = {
      {"invalid byte", "{{printf \"%q\" \"\\xff\"}}", "\"\\xff\""},
      {"controls", "{{printf \"%q\" \"a\\tb\\n\\x01\\x7f\"}}", "\"a\\tb\\n\\x01\\x7f\""},
      {"utf-8 kept", "{{printf \"%q\" \"\xe4\xb8\xad\"}}", "\"\xe4\xb8\xad\""},
      {"cut sequence", "{{printf \"%q\" \"\\xe4\\xb8\"}}", "\"\\xe4\\xb8\""},
      {"surrogate", "{{printf \"%q\" \"\\xed\\xa0\\x80\"}}", "\"\\xed\\xa0\\x80\""},
  };
  for (const auto& c : cases) {
    auto t = Template::Parse(c.name, c.src);
    ASSERT_TRUE(t.ok()) << c.name << ": " << t.error().text();
    auto out = t->Execute(Data());
    ASSERT_TRUE(out.ok()) << c.name << ": " << out.error().text();
    EXPECT_EQ(*out, c.want) << c.name;
  }
}

// At 50 levels each shape parses and runs; at 200000 it must end in a depth parse error, not a
// crash.
TEST(TemplateTest, NestingIsBounded) {
  auto parens = [](int n) { return "{{" + std::string(n, '(') + "1" + std::string(n, ')') + "}}"; };
  auto ifs = [](int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "{{if 1}}";
    s += "x";
    for (int i = 0; i < n; ++i) s += "{{end}}";
    return s;
  };
  auto chain = [](int n) {
    std::string s = "{{if 0}}";
    for (int i = 0; i < n; ++i) s += "{{else if 0}}";
    return s + "{{else}}x{{end}}";
  };
  // The parens shape renders "1". The if shape renders "x" because every condition is 1, and the
  // chain shape renders "x" because every branch tests 0 and falls to else.
  for (const auto& [name, make] : {std::pair<const char*, std::function<std::string(int)>>{"parens", parens},
                                   {"ifs", ifs},
                                   {"else if chain", chain}}) {
    auto ok = Template::Parse(name, make(50));
    ASSERT_TRUE(ok.ok()) << name << ": " << ok.error().text();
    auto out = ok->Execute(Data());
    ASSERT_TRUE(out.ok()) << name << ": " << out.error().text();
    EXPECT_EQ(*out, std::string(name) == "parens" ? "1" : "x") << name;
    // Far past any stack: a parse error, not a crash.
    auto deep = Template::Parse(name, make(200000));
    ASSERT_FALSE(deep.ok()) << name;
    EXPECT_NE(deep.error().text().find("max expression depth exceeded"), std::string::npos) << deep.error().text();
  }
  // Parentheses inside control actions count with them.
  EXPECT_TRUE(Template::Parse("inner", "{{if 1}}" + parens(99) + "{{end}}").ok());
  // With the enclosing if counted, 99 parentheses reach depth 100 and pass, while 100 reach 101
  // and fail.
  EXPECT_FALSE(Template::Parse("inner", "{{if 1}}" + parens(100) + "{{end}}").ok());
}

// Only the presence of the path in the message is checked; the rest of its wording is not pinned.
TEST(TemplateTest, ParseFileReportsMissingFile) {
  auto t = Template::ParseFile("/nonexistent/x.tpl");
  ASSERT_FALSE(t.ok());
  EXPECT_NE(t.error().text().find("/nonexistent/x.tpl"), std::string::npos);
}

}  // namespace
}  // namespace kvz::tmpl
