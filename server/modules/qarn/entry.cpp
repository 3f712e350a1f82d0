#include "modules/qarn/entry.h"

#include "core/router/register_router.h"
#include "modules/frame/reply.h"
#include "modules/qarn/api/say_hi.h"

namespace kvz::qarn {

Status MdQarn::RegisterRouters() {
  // A reply from memory: served on the I/O thread.
  router::RegisterRouter("qarn", "say_hi", "GET", modules::NonBlocking(modules::Handler(api::SayHi)), "我的测试模块",
                         {1, 2},
                         "My demo module HelloWorld interface");
  return Ok();
}

MdQarn* instance() {
  static MdQarn m;
  return &m;
}

}  // namespace kvz::qarn
