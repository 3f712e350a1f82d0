#pragma once
// What every host gRPC adapter does the same way: a module operation's
// error becomes the call's status (code 2, UNKNOWN, with the error's text and
// no reply), and the number conversions between the module records and the
// messages.
#include <grpcpp/support/status.h>

#include <cstdint>
#include <string>

#include "utils/error.h"
#include "utils/time.h"

namespace kvz::rpcrt {

inline grpc::Status Fail(const Error& e) { return grpc::Status(grpc::StatusCode::UNKNOWN, e.text()); }

// OK, or the operation's error.
inline grpc::Status Answer(const Status& st) { return st.ok() ? grpc::Status::OK : Fail(st.error()); }

// The greeting every service answers.
inline std::string Hello(const std::string& name) { return "hello " + name; }

// An enum number narrowed to the module's signed 8 bits: only the low byte
// counts (257 is 1).
inline int8_t Low8(int v) { return static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(v) & 0xffu)); }

// A count of the machine's width narrowed to 32 bits: the low 32 bits, read
// as a signed number.
inline int32_t Low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Whole seconds since 1970-01-01 UTC, rounded down; the zero time gives
// -62135596800.
inline int64_t UnixSeconds(const Time& t) { return t.Unix(); }

}  // namespace kvz::rpcrt
