#pragma once
#include "core/typed/reply.h"

namespace kvz::qarn::api {
// GET qarn/say_hi: always "Hi, this is QARN speaking".
typed::Message SayHi();
}
