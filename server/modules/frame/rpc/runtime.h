#pragma once
// Helpers over the Protocol Buffers runtime that the host gRPC messages
// share: the one-line text form, the legacy descriptor (the file's
// serialized descriptor in gzip form and the type's index path) and the
// name of an enum value.
#include <string>
#include <vector>

namespace google::protobuf {
class Descriptor;
class EnumDescriptor;
class Message;
}  // namespace google::protobuf

namespace kvz::rpcrt {

// The message in the text format, on one line.
std::string String(const google::protobuf::Message& m);

struct LegacyDescriptor {
  // The file's serialized descriptor, gzip-compressed once per file; every
  // type of the file shares these bytes.
  const std::string* gz = nullptr;
  // The type's position among the file's top-level messages (or enums).
  std::vector<int> path;
};
LegacyDescriptor Descriptor(const google::protobuf::Descriptor* d);
LegacyDescriptor EnumDescriptor(const google::protobuf::EnumDescriptor* e);

// The value's name, or the number in decimal when no value of the enum has it.
std::string EnumString(const google::protobuf::EnumDescriptor* e, int number);

}  // namespace kvz::rpcrt
