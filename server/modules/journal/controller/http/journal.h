#pragma once
// Handlers of the journal routes: each binds its record, calls the service
// operation of the same name and answers "获取成功" with the reply, or the
// translated error text alone.
namespace kvz::http {
class Context;
}

namespace kvz::journal::controller {

void JournalGetList(http::Context& c);
void JournalGetService(http::Context& c);
void JournalGetListByService(http::Context& c);

}  // namespace kvz::journal::controller
