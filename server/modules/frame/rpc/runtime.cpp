#include "modules/frame/rpc/runtime.h"

#include <google/protobuf/descriptor.h>
#include <google/protobuf/descriptor.pb.h>
#include <google/protobuf/io/gzip_stream.h>
#include <google/protobuf/io/zero_copy_stream_impl_lite.h>
#include <google/protobuf/message.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace kvz::rpcrt {

namespace pb = google::protobuf;

namespace {

struct GzipCache {
  std::once_flag once;
  std::string bytes;
};

// Compressed once on first use, under the file's own once-guard, and kept
// for the life of the process; files are never unloaded.
const std::string* GzippedFile(const pb::FileDescriptor* file) {
  static std::mutex mu;
  static std::map<const pb::FileDescriptor*, GzipCache> cache;
  GzipCache* entry;
  {
    std::lock_guard lock(mu);
    entry = &cache[file];  // std::map nodes stay put
  }
  std::call_once(entry->once, [&] {
    pb::FileDescriptorProto proto;
    file->CopyTo(&proto);
    std::string raw;
    proto.SerializeToString(&raw);
    pb::io::StringOutputStream sink(&entry->bytes);
    pb::io::GzipOutputStream::Options opts;
    opts.format = pb::io::GzipOutputStream::GZIP;
    pb::io::GzipOutputStream gz(&sink, opts);
    void* buf;
    int size;
    size_t done = 0;
    while (done < raw.size() && gz.Next(&buf, &size)) {
      size_t n = std::min(static_cast<size_t>(size), raw.size() - done);
      std::memcpy(buf, raw.data() + done, n);
      done += n;
      if (n < static_cast<size_t>(size)) gz.BackUp(static_cast<int>(static_cast<size_t>(size) - n));
    }
    gz.Close();
  });
  return &entry->bytes;
}

}  // namespace

std::string String(const pb::Message& m) { return m.ShortDebugString(); }

LegacyDescriptor Descriptor(const pb::Descriptor* d) {
  // Nested types would need the path of their parents; these files have none.
  return {GzippedFile(d->file()), {d->index()}};
}

LegacyDescriptor EnumDescriptor(const pb::EnumDescriptor* e) { return {GzippedFile(e->file()), {e->index()}}; }

std::string EnumString(const pb::EnumDescriptor* e, int number) {
  if (const pb::EnumValueDescriptor* v = e->FindValueByNumber(number)) return v->name();
  return std::to_string(number);
}

}  // namespace kvz::rpcrt
