#pragma once
namespace kvz::http {
class Context;
}

namespace kvz::qarn::api {
// GET qarn/say_hi: always "Hi, this is QARN speaking".
void SayHi(http::Context& c);
}
