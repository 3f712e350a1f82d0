#pragma once
// StructToMap: a record's fields as (key, value) pairs, in declaration
// order, keyed by each field's YAML key (the key the configuration file
// uses), the values in their YAML form with nested records kept whole.
// Used to write the configuration record back section by section.
#include <string>
#include <utility>
#include <vector>

#include <yaml-cpp/yaml.h>

#include "utils/record/record.h"
#include "utils/record/yaml.h"

namespace kvz::utils {

using FieldMap = std::vector<std::pair<std::string, YAML::Node>>;

template <class T>
FieldMap StructToMap(const T& obj) {
  FieldMap out;
  record::ForEachFlat(obj, [&](const auto& fd, const auto& m) {
    if (fd.has(record::kNoYaml)) return;
    out.emplace_back(std::string(fd.YamlKey()), record::ToYaml(m));
  });
  return out;
}

}  // namespace kvz::utils
