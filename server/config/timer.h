#pragma once
#include <string>
#include <vector>

#include "utils/record/record.h"

namespace kvz::config {

// One table that the "ClearDB" jobs prune: rows whose compareField is older
// than interval.
struct Detail {
  std::string TableName;
  std::string CompareField;
  std::string Interval;
};

// Section timer: the clean-up jobs. Its keys keep their underscore and
// camel-case forms, unlike every other section.
struct Timer {
  bool Start = false;
  std::string Spec;
  bool WithSeconds = false;
  std::vector<config::Detail> Detail;
};

}  // namespace kvz::config

KVZ_RECORD(kvz::config::Detail,
           KVZ_FIELD(kvz::config::Detail, TableName).key("tableName"),
           KVZ_FIELD(kvz::config::Detail, CompareField).key("compareField"),
           KVZ_FIELD(kvz::config::Detail, Interval).key("interval"));

KVZ_RECORD(kvz::config::Timer,
           KVZ_FIELD(kvz::config::Timer, Start).key("start"),
           KVZ_FIELD(kvz::config::Timer, Spec).key("spec"),
           KVZ_FIELD(kvz::config::Timer, WithSeconds).key("with_seconds"),
           KVZ_FIELD(kvz::config::Timer, Detail).key("detail"));
