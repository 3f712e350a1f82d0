// The six gRPC files as the process registers them at start, the message
// runtime helpers, and the unimplemented bases through an in-process server.
#include <gtest/gtest.h>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/empty.pb.h>
#include <zlib.h>

#include <set>
#include <string>
#include <vector>

#include "modules/account/rpc/account_base.h"
#include "modules/frame/rpc/runtime.h"
#include "modules/journal/rpc/journal_base.h"
#include "modules/network/rpc/network_base.h"
#include "modules/overview/rpc/overview_base.h"
#include "modules/qarn/entry.h"
#include "modules/services/rpc/services_base.h"
#include "modules/storage/rpc/storage_base.h"
#include "tests/rpc/rpc_testing.h"

namespace pb = google::protobuf;
using kvz::rpctest::InProcess;

namespace {

// The pool of every generated file linked into this binary; each lookup below reads from it, so
// the test sees the descriptors exactly as the process registered them.
const pb::DescriptorPool& Pool() { return *pb::DescriptorPool::generated_pool(); }

// The expected outline of one registered file: its single service, and how many methods, top-level
// messages and top-level enums it has.
struct FileShape {
  const char* file;
  const char* service;
  int methods, messages, enums;
  // The RPCs declared with a body, whose descriptors carry an (empty)
  // method-options record; "*" for all of them.
  std::set<std::string> with_options;
};

// Built once on first call and shared by every test; the per-file counts here add up to the totals
// checked at the end of the first test.
const std::vector<FileShape>& Shapes() {
  static const std::vector<FileShape> shapes = {
      {"account.proto", "rpc.AccountService", 16, 31, 0, {"*"}},
      {"journal.proto",
       "rpc.JournalGetListService",
       4,
       11,
       2,
       {"JournalSayHello", "JournalGetService", "JournalGetListByService"}},
      {"network.proto", "rpc.NetworkService", 12, 15, 0, {"NetworkSayHello"}},
      {"overview.proto", "rpc.OverViewService", 15, 24, 0, {"SayHello"}},
      {"services.proto", "rpc.Services", 13, 30, 0, {"*"}},
      {"storage.proto", "rpc.StorageService", 6, 14, 0, {"*"}},
  };
  return shapes;
}

// Removes each underscore and upper-cases the character after it, for example
// "password_expire_days" becomes "passwordExpireDays"; a trailing underscore is dropped with
// nothing raised.
std::string LowerCamel(const std::string& name) {
  std::string out;
  bool up = false;
  for (char c : name) {
    if (c == '_') {
      up = true;
      continue;
    }
    // The cast to unsigned char keeps std::toupper defined for bytes above 127.
    out += up ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    up = false;
  }
  return out;
}

std::string Gunzip(const std::string& gz) {
  // Zero-initialised so zlib uses its default allocator; adding 16 to MAX_WBITS makes inflate
  // expect a gzip header and trailer, not a zlib one.
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, 16 + MAX_WBITS), Z_OK);
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[4096];
  int rc;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    // Appends only the bytes this round produced: the buffer size minus what inflate left unused.
    out.append(buf, sizeof buf - z.avail_out);
  } while (rc == Z_OK);
  // The loop also stops on an error or a stalled stream; only Z_STREAM_END means the whole gzip
  // member was read.
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&z);
  return out;
}

}  // namespace

// Checks every file against its FileShape, adds up the per-file counts, and collects each full
// name into one set to confirm there are no clashes.
TEST(RpcDescriptors, SixFilesWithTheirShapesAndOneNamespace) {
  int messages = 0, enums = 0, methods = 0, fields = 0, values = 0;
  std::set<std::string> names;
  for (const auto& s : Shapes()) {
    SCOPED_TRACE(s.file);
    const pb::FileDescriptor* f = Pool().FindFileByName(s.file);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f->syntax(), pb::FileDescriptor::SYNTAX_PROTO3);
    EXPECT_EQ(f->package(), "rpc");
    // ASSERT rather than EXPECT, because dependency(0) is read on the next line.
    ASSERT_EQ(f->dependency_count(), 1);
    EXPECT_EQ(f->dependency(0)->name(), "google/protobuf/empty.proto");
    EXPECT_EQ(f->message_type_count(), s.messages);
    EXPECT_EQ(f->enum_type_count(), s.enums);
    EXPECT_EQ(f->extension_count(), 0);
    ASSERT_EQ(f->service_count(), 1);
    const pb::ServiceDescriptor* svc = f->service(0);
    EXPECT_EQ(svc->full_name(), s.service);
    // The pool lookup by name must return the same descriptor the file holds, not a second copy.
    EXPECT_EQ(Pool().FindServiceByName(s.service), svc);
    EXPECT_EQ(svc->method_count(), s.methods);
    names.insert(svc->full_name());

    for (int i = 0; i < f->message_type_count(); ++i) {
      const pb::Descriptor* m = f->message_type(i);
      SCOPED_TRACE(m->full_name());
      names.insert(m->full_name());
      // All messages are flat: none has nested messages, nested enums, oneofs or extensions.
      EXPECT_EQ(m->nested_type_count() + m->enum_type_count() + m->oneof_decl_count() + m->extension_count(), 0);
      for (int j = 0; j < m->field_count(); ++j) {
        const pb::FieldDescriptor* fd = m->field(j);
        // Field numbers are dense, with no gaps or reordering; for example, the third declared
        // field must be number 3.
        EXPECT_EQ(fd->number(), j + 1) << fd->name();  // 1, 2, 3 ... in declaration order
        EXPECT_EQ(fd->json_name(), LowerCamel(fd->name()));
        // The JSON name comes from protobuf's own default and is not set by an explicit json_name
        // option.
        EXPECT_FALSE(fd->has_json_name()) << fd->name();
        // Under proto3, message fields always track presence; this rejects any scalar field that
        // does, such as one declared optional.
        EXPECT_FALSE(fd->has_presence() && fd->message_type() == nullptr) << fd->name();
        EXPECT_FALSE(fd->is_map()) << fd->name();
      }
      fields += m->field_count();
    }
    for (int i = 0; i < f->enum_type_count(); ++i) {
      names.insert(f->enum_type(i)->full_name());
      for (int j = 0; j < f->enum_type(i)->value_count(); ++j) names.insert(f->enum_type(i)->value(j)->full_name());
      values += f->enum_type(i)->value_count();
    }
    for (int i = 0; i < svc->method_count(); ++i) {
      const pb::MethodDescriptor* md = svc->method(i);
      SCOPED_TRACE(md->name());
      // Every RPC is unary; neither side streams.
      EXPECT_FALSE(md->client_streaming() || md->server_streaming());
      pb::MethodDescriptorProto proto;
      // The descriptor is copied into its proto form because that form records whether an options
      // message was set at all, even when it is empty.
      md->CopyTo(&proto);
      // With "*" every method expects options; otherwise only the methods listed by name do.
      const bool want = s.with_options.count("*") || s.with_options.count(md->name());
      EXPECT_EQ(proto.has_options(), want);
      if (proto.has_options()) {
        // Options are present but carry no content, so they encode to zero bytes.
        EXPECT_EQ(proto.options().ByteSizeLong(), 0u);
      }
    }
    // The first RPC greets: name in, message out.
    const pb::MethodDescriptor* hello = svc->method(0);
    // ASSERT guards field(0) on the next line; the same pattern applies to the output type.
    ASSERT_EQ(hello->input_type()->field_count(), 1);
    EXPECT_EQ(hello->input_type()->field(0)->name(), "name");
    ASSERT_EQ(hello->output_type()->field_count(), 1);
    EXPECT_EQ(hello->output_type()->field(0)->name(), "message");
    messages += f->message_type_count();
    enums += f->enum_type_count();
    methods += svc->method_count();
  }
  // 31+11+15+24+30+14 messages across the six FileShape entries.
  EXPECT_EQ(messages, 125);
  EXPECT_EQ(enums, 2);
  // 16+4+12+15+13+6 methods across the six FileShape entries.
  EXPECT_EQ(methods, 66);
  EXPECT_EQ(fields, 322);
  EXPECT_EQ(values, 11);
  // 6 services + 125 messages + 2 enums + 11 enum values = 144, so every full name is distinct
  // across all six files.
  EXPECT_EQ(names.size(), 144u);
}

// Spot checks for number, wire type, repetition and JSON name on fields where the files use
// different scalar types for similar data.
TEST(RpcDescriptors, FieldsAndTypesWhereTheFilesDiffer) {
  struct Case {
    const char* message;
    const char* field;
    int number;
    pb::FieldDescriptor::Type type;
    bool repeated;
    const char* json;
  } cases[] = {
      {"rpc.AccountDetailRes", "password_expire_days", 8, pb::FieldDescriptor::TYPE_STRING, false, "passwordExpireDays"},
      {"rpc.AccountDetailRes", "roles", 3, pb::FieldDescriptor::TYPE_STRING, true, "roles"},
      {"rpc.AccountPasswordExpiredReq", "max_days", 2, pb::FieldDescriptor::TYPE_INT32, false, "maxDays"},
      {"rpc.AccountNetUsage", "rate", 2, pb::FieldDescriptor::TYPE_MESSAGE, false, "rate"},
      {"rpc.JournalListReq", "time_type", 1, pb::FieldDescriptor::TYPE_ENUM, false, "timeType"},
      {"rpc.JournalListReq", "priority_level", 2, pb::FieldDescriptor::TYPE_ENUM, false, "priorityLevel"},
      {"rpc.LogEntry", "invocation_id", 9, pb::FieldDescriptor::TYPE_STRING, false, "invocationId"},
      {"rpc.LogEntry", "source_realtime_ts", 22, pb::FieldDescriptor::TYPE_STRING, false, "sourceRealtimeTs"},
      {"rpc.LogEntry", "hostname", 24, pb::FieldDescriptor::TYPE_STRING, false, "hostname"},
      {"rpc.NetworkRate", "receive_rate", 1, pb::FieldDescriptor::TYPE_FLOAT, false, "receiveRate"},
      {"rpc.NetworkFirewallInfoRes", "zone_cnt", 1, pb::FieldDescriptor::TYPE_INT32, false, "zoneCnt"},
      {"rpc.OverviewLoginInfo", "login_time", 2, pb::FieldDescriptor::TYPE_INT64, false, "loginTime"},
      {"rpc.OverviewNetworkRate", "receive_rate", 1, pb::FieldDescriptor::TYPE_DOUBLE, false, "receiveRate"},
      {"rpc.OverviewDiskInfo", "total_capacity", 1, pb::FieldDescriptor::TYPE_UINT64, false, "totalCapacity"},
      {"rpc.OverviewPCIDevice", "class", 1, pb::FieldDescriptor::TYPE_STRING, false, "class"},
      {"rpc.ServicesDetailRes", "requires", 9, pb::FieldDescriptor::TYPE_STRING, false, "requires"},
      {"rpc.ServicesDetailRes", "automatic_startup", 13, pb::FieldDescriptor::TYPE_STRING, false, "automaticStartup"},
      {"rpc.StorageDiskRate", "write_rate", 2, pb::FieldDescriptor::TYPE_FLOAT, false, "writeRate"},
      {"rpc.StorageGetDiskPartitionRes", "list", 1, pb::FieldDescriptor::TYPE_MESSAGE, true, "list"},
  };
  for (const auto& c : cases) {
    const pb::Descriptor* m = Pool().FindMessageTypeByName(c.message);
    ASSERT_NE(m, nullptr) << c.message;
    const pb::FieldDescriptor* f = m->FindFieldByName(c.field);
    // ASSERT because f is dereferenced right after.
    ASSERT_NE(f, nullptr) << c.message << "." << c.field;
    EXPECT_EQ(f->number(), c.number) << c.field;
    EXPECT_EQ(f->type(), c.type) << c.field;
    EXPECT_EQ(f->is_repeated(), c.repeated) << c.field;
    EXPECT_EQ(f->json_name(), c.json) << c.field;
  }
  // The two journal enums, in their order, and the values in the package's scope.
  const pb::FileDescriptor* j = Pool().FindFileByName("journal.proto");
  EXPECT_EQ(j->enum_type(0)->full_name(), "rpc.JournalListTimeType");
  EXPECT_EQ(j->enum_type(1)->full_name(), "rpc.PriorityLevel");
  // Values of a top-level enum are scoped in the package, beside the enum, so the name has no enum
  // segment.
  EXPECT_EQ(Pool().FindEnumValueByName("rpc.TWENTY_FOUR_HOURS")->number(), 2);
  EXPECT_EQ(Pool().FindEnumValueByName("rpc.DEBUG")->number(), 7);
  // Messages sit where their files declare them.
  EXPECT_EQ(Pool().FindMessageTypeByName("rpc.LogEntry")->index(), 8);
  EXPECT_EQ(Pool().FindMessageTypeByName("rpc.OverviewDiskRate")->index(), 23);
  EXPECT_EQ(Pool().FindMessageTypeByName("rpc.ServicesListSocketRes")->index(), 12);
}

// Lookups only: these messages appear in no RPC signature, yet their files still register them in
// the pool.
TEST(RpcDescriptors, MessagesNothingUsesAreRegisteredToo) {
  for (const char* name : {"rpc.AccountFirewallZoneAddReq", "rpc.AccountFirewallZoneServiceInfo", "rpc.AccountRate",
                           "rpc.PagingReq", "rpc.PagingReply", "rpc.OverviewServiceMemory", "rpc.OverviewDiskInfo",
                           "rpc.OverviewNetworkInterfaceInfo", "rpc.ServicesCreateReq", "rpc.ServicesLockExpiredReq",
                           "rpc.StorageDiskInfo"})
    EXPECT_NE(Pool().FindMessageTypeByName(name), nullptr) << name;
}

TEST(RpcDescriptors, FullMethodNamesHaveNoModulePrefix) {
  // The path is "/" + service full name + "/" + method; the service name carries only the proto
  // package, with no module prefix.
  EXPECT_EQ(rpc::OverViewService_ServiceDesc.FullMethod(rpc::OverViewService_ServiceDesc.methods[0]),
            "/rpc.OverViewService/SayHello");
  EXPECT_EQ(rpc::AccountService_ServiceDesc.metadata, "account.proto");
  // The service records follow the descriptors method for method.
  const kvz::rpcrt::ServiceDesc* descs[] = {&rpc::AccountService_ServiceDesc, &rpc::JournalGetListService_ServiceDesc,
                                            &rpc::NetworkService_ServiceDesc, &rpc::OverViewService_ServiceDesc,
                                            &rpc::Services_ServiceDesc,       &rpc::StorageService_ServiceDesc};
  for (const auto* d : descs) {
    const pb::ServiceDescriptor* s = Pool().FindServiceByName(std::string(d->service_name));
    ASSERT_NE(s, nullptr) << d->service_name;
    EXPECT_EQ(s->file()->name(), d->metadata);
    // ASSERT so that the index loop below cannot read past the shorter of the two method lists.
    ASSERT_EQ(d->methods.size(), static_cast<size_t>(s->method_count()));
    for (int i = 0; i < s->method_count(); ++i) EXPECT_EQ(d->methods[i], s->method(i)->name());
  }
}

TEST(RpcMessages, RuntimeOperations) {
  // Absent sub-messages and default instances read as zero values.
  rpc::AccountNetUsage usage;
  EXPECT_FALSE(usage.has_rate());
  // Reading an unset sub-message yields its default instance, so its fields read as zero without
  // allocating anything.
  EXPECT_EQ(usage.rate().receive_rate(), 0.0f);
  EXPECT_EQ(rpc::OverviewBaseInfo::default_instance().last_login_info().login_ip(), "");
  // A proto3 enum field defaults to its zero-numbered value, which here is EMERGENCY.
  EXPECT_EQ(rpc::JournalListReq::default_instance().priority_level(), rpc::EMERGENCY);
  EXPECT_TRUE(rpc::AccountListRes::default_instance().names().empty());

  // The one-line text form.
  rpc::AccountCreateReq req;
  req.set_username("alice");
  req.set_full_name("Alice A");
  req.set_lock(true);
  std::string text = kvz::rpcrt::String(req);
  // The text form must fit on one line: no line break between fields.
  EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  EXPECT_NE(text.find("username: \"alice\""), std::string::npos) << text;
  EXPECT_NE(text.find("lock: true"), std::string::npos) << text;

  // Clearing drops the fields and the bytes kept from an unknown field.
  ASSERT_TRUE(req.ParseFromString(req.SerializeAsString() + std::string("\xa8\x06\x01", 3)));  // field 101, varint 1
  EXPECT_EQ(req.GetReflection()->GetUnknownFields(req).field_count(), 1);
  EXPECT_NE(req.SerializeAsString().find(std::string("\xa8\x06\x01", 3)), std::string::npos);  // written back
  // Clear drops the unknown field along with the set ones; the zero size confirms both are gone.
  req.Clear();
  EXPECT_EQ(req.ByteSizeLong(), 0u);

  // Reflection: the descriptor and the fields by number.
  const pb::Descriptor* d = rpc::AccountDetailRes::descriptor();
  EXPECT_EQ(d->FindFieldByNumber(5)->name(), "account_lock");

  // Enum names, with the number itself where no value has it.
  EXPECT_EQ(kvz::rpcrt::EnumString(rpc::PriorityLevel_descriptor(), 3), "ERROR");
  // 263 names no PriorityLevel value, so EnumString falls back to the decimal number.
  EXPECT_EQ(kvz::rpcrt::EnumString(rpc::PriorityLevel_descriptor(), 263), "263");
  EXPECT_EQ(rpc::JournalListTimeType_Name(rpc::SEVEN_DAYS), "SEVEN_DAYS");
}

TEST(RpcMessages, LegacyDescriptorIsTheGzippedFileAndTheIndexPath) {
  // Each result carries a pointer to the gzipped FileDescriptorProto of the message's file and the
  // index path to the message inside that file.
  auto first = kvz::rpcrt::Descriptor(rpc::AccountHelloRequest::descriptor());
  auto second = kvz::rpcrt::Descriptor(rpc::AccountHelloReply::descriptor());
  EXPECT_EQ(first.path, std::vector<int>{0});
  EXPECT_EQ(second.path, std::vector<int>{1});
  // AccountRate is the last of account.proto's 31 messages, so its path is {30}.
  EXPECT_EQ(kvz::rpcrt::Descriptor(rpc::AccountRate::descriptor()).path, std::vector<int>{30});
  ASSERT_NE(first.gz, nullptr);
  // Same pointer, not just equal bytes: the compressed file is shared by every message from that
  // file.
  EXPECT_EQ(first.gz, second.gz);  // compressed once per file
  ASSERT_GT(first.gz->size(), 2u);
  // 0x1f 0x8b is the gzip magic number.
  EXPECT_EQ(static_cast<unsigned char>((*first.gz)[0]), 0x1f);  // gzip, not zlib or raw deflate
  EXPECT_EQ(static_cast<unsigned char>((*first.gz)[1]), 0x8b);
  pb::FileDescriptorProto file;
  ASSERT_TRUE(file.ParseFromString(Gunzip(*first.gz)));
  EXPECT_EQ(file.name(), "account.proto");
  EXPECT_EQ(file.message_type_size(), 31);

  auto e = kvz::rpcrt::EnumDescriptor(rpc::PriorityLevel_descriptor());
  // PriorityLevel is journal.proto's second top-level enum, giving path {1}; its gz is
  // journal.proto's, which LogEntry shares.
  EXPECT_EQ(e.path, std::vector<int>{1});
  EXPECT_EQ(e.gz, kvz::rpcrt::Descriptor(rpc::LogEntry::descriptor()).gz);
  EXPECT_NE(e.gz, first.gz);
}

// Every RPC of every unimplemented base: code 12 and "method <M> not
// implemented", by the path a client calls.
TEST(RpcUnimplemented, EveryBaseAnswersUnimplementedByName) {
  rpc::UnimplementedAccountServiceServer account;
  rpc::UnimplementedJournalGetListServiceServer journal;
  rpc::UnimplementedNetworkServiceServer network;
  rpc::UnimplementedOverViewServiceServer overview;
  rpc::UnimplementedServicesServer services;
  rpc::UnimplementedStorageServiceServer storage;
  // All six bases sit on one server, so every service path resolves to a registered handler.
  InProcess srv([&](grpc::ServerBuilder& b) {
    b.RegisterService(&account);
    b.RegisterService(&journal);
    b.RegisterService(&network);
    b.RegisterService(&overview);
    b.RegisterService(&services);
    b.RegisterService(&storage);
  });
  int calls = 0;
  for (const auto* d : {&rpc::AccountService_ServiceDesc, &rpc::JournalGetListService_ServiceDesc,
                        &rpc::NetworkService_ServiceDesc, &rpc::OverViewService_ServiceDesc, &rpc::Services_ServiceDesc,
                        &rpc::StorageService_ServiceDesc})
    for (auto m : d->methods) {
      // Sends an empty request body through the generic stub; the reply is ignored, and only the
      // status is checked.
      grpc::Status st = srv.Raw(d->FullMethod(m));
      EXPECT_EQ(st.error_code(), grpc::StatusCode::UNIMPLEMENTED) << m;
      EXPECT_EQ(st.error_message(), "method " + std::string(m) + " not implemented");
      ++calls;
    }
  // 66 matches the method total from the descriptor test, so every RPC was called exactly once.
  EXPECT_EQ(calls, 66);

  // Through a typed stub as well.
  auto stub = rpc::AccountService::NewStub(srv.channel());
  grpc::ClientContext ctx;
  rpc::AccountHelloReply rep;
  grpc::Status st = stub->AccountSayHello(&ctx, rpc::AccountHelloRequest(), &rep);
  // 12 is gRPC's numeric code for UNIMPLEMENTED; the typed stub must surface the same status as
  // the raw call.
  EXPECT_EQ(st.error_code(), 12);
  EXPECT_EQ(st.error_message(), "method AccountSayHello not implemented");
}

TEST(RpcRegistration, DemoModuleRegistersNothing) {
  // A sync server needs one service to run at all: a base of another file.
  rpc::UnimplementedStorageServiceServer other;
  InProcess srv([&](grpc::ServerBuilder& b) {
    // The module's RegisterRPC reports success while adding no service, which the lookup below
    // relies on.
    EXPECT_TRUE(kvz::qarn::instance()->RegisterRPC(&b).ok());
    b.RegisterService(&other);
  });
  // The server's own answer for a method nobody registered, not a base's.
  grpc::Status st = srv.Raw("/rpc.AccountService/AccountSayHello");
  EXPECT_EQ(st.error_code(), grpc::StatusCode::UNIMPLEMENTED);
  // The base handlers' message starts with "method "; without it, the status came from the
  // server's own handling of an unknown method.
  EXPECT_EQ(st.error_message().find("method "), std::string::npos) << st.error_message();
}
