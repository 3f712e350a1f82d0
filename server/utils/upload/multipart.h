#pragma once
// Multipart form bodies (RFC 7578) as uploads send them: text values and
// file parts. The request body is already whole in memory, so a file part
// keeps a view of its bytes; opening it gives a stream over them.
#include <cstdint>
#include <istream>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/http/context.h"
#include "utils/error.h"

namespace kvz::upload {

// One file field of a multipart form.
struct FileHeader {
  std::string Filename;                    // last path element of the name the client sent
  std::vector<http::HeaderField> Header;   // the part's own header lines
  int64_t Size = 0;
  // The part's bytes: held (parts made by hand) or, for a parsed form, a
  // view into the request body, which outlives the form (an upload is not
  // copied on its way to the store).
  std::shared_ptr<const std::string> data;
  std::string_view view;
  std::string_view Bytes() const { return data ? std::string_view(*data) : view; }

  // The part's content as a stream (never fails for an in-memory part; the
  // result type leaves room for parts kept elsewhere).
  Result<std::unique_ptr<std::istream>> Open() const;
  // A header line of the part, its name matched whatever its case.
  std::string HeaderValue(std::string_view name) const;
};

struct Form {
  std::map<std::string, std::vector<std::string>, std::less<>> Value;
  std::map<std::string, std::vector<FileHeader>, std::less<>> File;
  // The first value of a field, empty when absent.
  std::string Get(std::string_view key) const;
  const FileHeader* FirstFile(std::string_view key) const;
};

// Parses a body whose Content-Type is multipart/form-data with a boundary.
Result<Form> ParseMultipart(std::string_view content_type, std::string_view body);
// The request's multipart form.
Result<Form> ParseMultipartForm(const http::Context& c);

// The last element of a client-given file name ("a/b\\c.txt" gives "c.txt").
std::string BaseName(std::string_view name);

}  // namespace kvz::upload
