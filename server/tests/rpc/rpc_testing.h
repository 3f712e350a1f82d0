#pragma once
// An in-process gRPC server for tests: services registered through a
// callback (the modules' RegisterRPC, or a bare base), reached through the
// server's in-process channel. No network port is opened.
#include <grpcpp/channel.h>
#include <grpcpp/client_context.h>
#include <grpcpp/create_channel.h>
#include <grpcpp/generic/generic_stub.h>
#include <grpcpp/server.h>
#include <grpcpp/server_builder.h>

#include <functional>
#include <future>
#include <memory>
#include <string>

#include "core/module/module.h"

namespace kvz::rpctest {

class InProcess {
 public:
  explicit InProcess(const std::function<void(grpc::ServerBuilder&)>& add) {
    grpc::ServerBuilder b;
    add(b);
    server_ = b.BuildAndStart();
    channel_ = server_->InProcessChannel(grpc::ChannelArguments());
  }
  explicit InProcess(module::Module* m)
      : InProcess([m](grpc::ServerBuilder& b) { (void)m->RegisterRPC(&b); }) {}
  ~InProcess() { server_->Shutdown(); }
  InProcess(const InProcess&) = delete;
  InProcess& operator=(const InProcess&) = delete;

  const std::shared_ptr<grpc::Channel>& channel() const { return channel_; }

  // A call by its full method path ("/rpc.AccountService/AccountList") with
  // an encoded request; the encoded reply goes to `reply`.
  grpc::Status Raw(const std::string& path, const std::string& request = "", std::string* reply = nullptr) const {
    grpc::TemplatedGenericStub<grpc::ByteBuffer, grpc::ByteBuffer> stub(channel_);
    grpc::ClientContext ctx;
    grpc::Slice slice(request);
    grpc::ByteBuffer req(&slice, 1), rep;
    std::promise<grpc::Status> done;
    stub.UnaryCall(&ctx, path, grpc::StubOptions(), &req, &rep, [&](grpc::Status s) { done.set_value(s); });
    grpc::Status st = done.get_future().get();
    if (reply) {
      reply->clear();
      std::vector<grpc::Slice> slices;
      if (st.ok() && rep.Dump(&slices).ok())
        for (auto& s : slices) reply->append(reinterpret_cast<const char*>(s.begin()), s.size());
    }
    return st;
  }

 private:
  std::unique_ptr<grpc::Server> server_;
  std::shared_ptr<grpc::Channel> channel_;
};

// A typed call through a generated stub: the status, the reply beside it.
template <class Stub, class Req, class Rep>
grpc::Status Call(Stub& stub, grpc::Status (Stub::*method)(grpc::ClientContext*, const Req&, Rep*), const Req& req,
                  Rep* rep) {
  grpc::ClientContext ctx;
  return (stub.*method)(&ctx, req, rep);
}

}  // namespace kvz::rpctest
