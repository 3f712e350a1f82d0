/*
 * Builds the fixed greeting reply returned by the QARN say_hi route.
 */
#include "modules/qarn/api/say_hi.h"

namespace kvz::qarn::api {

typed::Message SayHi() { return typed::Done("Hi, this is QARN speaking"); }

}  // namespace kvz::qarn::api
