#pragma once
// Binding and checking of the bodies of the role, role-button, policy and
// API-registry handlers: a body that does not bind, or fails a check, is
// answered with the binder's or checker's own text.
#include "core/http/bind.h"
#include "model/common/response.h"
#include "utils/verify.h"

namespace kvz::v1::system {

template <class T>
bool BindJSON(http::Context& c, T& out) {
  if (auto st = http::ShouldBindJSON(c, out); !st) {
    response::FailWithMessage(st.error().text(), c);
    return false;
  }
  return true;
}

template <class T>
bool Check(http::Context& c, const T& v, const utils::Rules& rules) {
  if (auto st = utils::Verify(v, rules); !st) {
    response::FailWithMessage(st.error().text(), c);
    return false;
  }
  return true;
}

}  // namespace kvz::v1::system
