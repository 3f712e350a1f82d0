#include "modules/qarn/api/say_hi.h"

#include "modules/frame/reply.h"

namespace kvz::qarn::api {

void SayHi(http::Context& c) { modules::OkWithMessage(c, "Hi, this is QARN speaking"); }

}  // namespace kvz::qarn::api
