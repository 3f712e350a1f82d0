#pragma once
// A small text-template engine for the code generator's and the plug-in
// scaffold's template files. It understands the subset of the Go
// text/template language those files use:
//
//   {{.Field}} {{.A.B}} {{$}} {{$.Field}} {{$v.Field}}       values
//   {{- ... -}}                                             trim spaces around
//   {{/* comment */}}
//   {{if p}} .. {{else if p}} .. {{else}} .. {{end}}
//   {{range p}} .. {{else}} .. {{end}}, {{range $i, $v := p}}
//   {{with p}} .. {{else}} .. {{end}}
//   {{$x := p}}, {{$x = p}}
//   pipelines "a | f b" and the functions eq ne lt le gt ge and or not len
//   index print printf println
//
// The data is a JSON value; a record's fields are looked up by the names
// the templates use (the field's own name, not its JSON key). Looking up a
// field an object does not have is an execution error, as it is for a
// record in the language these files were written for.
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "utils/error.h"

namespace kvz::tmpl {

struct Node;

class Template {
 public:
  Template();
  ~Template();
  Template(Template&&) noexcept;
  Template& operator=(Template&&) noexcept;

  // Parses the text; errors read "template: <name>:<line>: <reason>".
  static Result<Template> Parse(std::string name, std::string_view text);
  // Reads and parses a file; the template is named by the file's base name.
  static Result<Template> ParseFile(const std::string& path);

  const std::string& Name() const { return name_; }
  // Runs the template over the data; errors read
  // "template: <name>:<line>: executing \"<name>\" at <...>: <reason>".
  Result<std::string> Execute(const nlohmann::json& data) const;

 private:
  std::string name_;
  std::shared_ptr<Node> root_;
};

}  // namespace kvz::tmpl
