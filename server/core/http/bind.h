#pragma once
// JSON and query binding and JSON replies over record descriptions.
#include <string>

#include "core/http/context.h"
#include "utils/error.h"
#include "utils/record/form.h"
#include "utils/record/json.h"

namespace kvz::http {

// Decodes the first JSON value of the body into out ("EOF" when empty).
template <class T>
Status ShouldBindJSON(Context& c, T& out) {
  return record::Unmarshal(c.Body(), out);
}

// Binds the query string into out by the fields' form keys.
template <class T>
Status ShouldBindQuery(Context& c, T& out) {
  return record::FromForm(record::ParseQuery(c.Req().raw_query), out);
}

inline void JSON(Context& c, int status, const record::ojson& j) { c.JSONText(status, record::Dump(j)); }

template <class T>
void JSON(Context& c, int status, const T& v) {
  c.JSONText(status, record::Marshal(v));
}

}  // namespace kvz::http
