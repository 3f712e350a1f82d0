#pragma once
// What a gRPC service of this server is, as the generated service companions
// describe it: its full name, its methods in the order of its file, and the
// file it comes from. Registration itself goes through the plug-in's Service.
#include <span>
#include <string>
#include <string_view>

namespace kvz::rpcrt {

struct ServiceDesc {
  std::string_view service_name;  // "rpc.AccountService"
  std::span<const std::string_view> methods;
  std::string_view metadata;  // the file, "account.proto"

  // "/rpc.AccountService/AccountSayHello": the path a client calls.
  std::string FullMethod(std::string_view method) const {
    std::string s = "/";
    s.append(service_name).append("/").append(method);
    return s;
  }
};

}  // namespace kvz::rpcrt
