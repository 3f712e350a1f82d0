#pragma once
// The body of the send route.
#include <string>

#include "utils/record/record.h"

namespace kvz::email::response {

struct Email {
  std::string To;       // recipients joined by ","
  std::string Subject;
  std::string Body;     // HTML
};

}  // namespace kvz::email::response

KVZ_RECORD(kvz::email::response::Email,
           KVZ_FIELD(kvz::email::response::Email, To).key("to"),
           KVZ_FIELD(kvz::email::response::Email, Subject).key("subject"),
           KVZ_FIELD(kvz::email::response::Email, Body).key("body"));
