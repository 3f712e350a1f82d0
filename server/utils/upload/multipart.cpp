/*
 * Parses a multipart/form-data body that is already whole in memory into a Form. ParseMultipart
 * checks the Content-Type, gets the boundary through Params, then walks from delimiter to
 * delimiter, reading each part's header lines and the bytes up to the next CRLF plus delimiter. A
 * part with a filename parameter becomes a FileHeader whose view points into the body, so the body
 * has to outlive the form. A part with only a name has its bytes copied into Value, and a part
 * without Content-Disposition is dropped. FileHeader::Open wraps the part's bytes in a ViewStream,
 * which reads them in place.
 */
#include "utils/upload/multipart.h"

#include <sstream>

namespace kvz::upload {

namespace {

// Lower-cases ASCII letters only; other bytes pass through.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& ch : out)
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  return out;
}

// Also drops a trailing CR, so a value cut at a bare LF loses its CR.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The parameters of a header value such as `form-data; name="a"; filename="b"`.
std::map<std::string, std::string> Params(std::string_view v) {
  // Text before the first ';' (the disposition or media type) is skipped. Keys are lower-cased,
  // and a repeated key keeps its last value.
  std::map<std::string, std::string> out;
  size_t i = v.find(';');
  while (i != std::string_view::npos) {
    ++i;
    while (i < v.size() && (v[i] == ' ' || v[i] == '\t')) ++i;
    size_t eq = v.find('=', i);
    if (eq == std::string_view::npos) break;
    std::string key = Lower(Trim(v.substr(i, eq - i)));
    size_t j = eq + 1;
    std::string val;
    // A quoted value ends at the next unescaped quote; a backslash takes the next byte literally,
    // so name="a\"b" gives a"b.
    if (j < v.size() && v[j] == '"') {
      ++j;
      while (j < v.size() && v[j] != '"') {
        if (v[j] == '\\' && j + 1 < v.size()) ++j;
        val += v[j++];
      }
      // Anything between the closing quote and the next ';' is ignored.
      i = v.find(';', j);
    } else {
      size_t end = v.find(';', j);
      val = std::string(Trim(v.substr(j, end == std::string_view::npos ? std::string_view::npos : end - j)));
      i = end;
    }
    out[key] = val;
  }
  return out;
}

}  // namespace

namespace {

// A stream over bytes held elsewhere, read in place.
class ViewStream : public std::istream {
 public:
  // The base is built first with no buffer, and rdbuf is set in the body once buf_ exists.
  explicit ViewStream(std::string_view bytes) : std::istream(nullptr), buf_(bytes) { rdbuf(&buf_); }

 private:
  struct Buf : std::streambuf {
    explicit Buf(std::string_view b) {
      char* p = const_cast<char*>(b.data());  // only ever read
      setg(p, p, p + b.size());
    }
  };
  Buf buf_;
};

}  // namespace

// The stream reads Bytes() in place, so it is valid only while the held data or the request body
// lives.
Result<std::unique_ptr<std::istream>> FileHeader::Open() const {
  return std::unique_ptr<std::istream>(std::make_unique<ViewStream>(Bytes()));
}

std::string FileHeader::HeaderValue(std::string_view name) const {
  const std::string* v = http::FindHeader(Header, name);
  return v ? *v : std::string();
}

std::string Form::Get(std::string_view key) const {
  auto it = Value.find(key);
  // An empty string covers both a missing key and a key with no values.
  return it == Value.end() || it->second.empty() ? std::string() : it->second.front();
}

const FileHeader* Form::FirstFile(std::string_view key) const {
  auto it = File.find(key);
  return it == File.end() || it->second.empty() ? nullptr : &it->second.front();
}

std::string BaseName(std::string_view name) {
  // Both separators count, and a name ending in one gives an empty result.
  size_t p = name.find_last_of("/\\");
  return std::string(p == std::string_view::npos ? name : name.substr(p + 1));
}

Result<Form> ParseMultipart(std::string_view content_type, std::string_view body) {
  // The type is matched without regard to case, but the boundary comes from the original text, so
  // its case is kept.
  std::string ct = Lower(content_type);
  if (ct.rfind("multipart/form-data", 0) != 0) return Error("request Content-Type isn't multipart/form-data");
  auto params = Params(content_type);
  auto b = params.find("boundary");
  if (b == params.end() || b->second.empty()) return Error("no multipart boundary param in Content-Type");
  const std::string delim = "--" + b->second;

  Form form;
  // Any preamble before the first delimiter is skipped.
  size_t pos = body.find(delim);
  if (pos == std::string_view::npos) return Error("multipart: NextPart: EOF");
  while (true) {
    pos += delim.size();
    // "--" right after a delimiter closes the body, and whatever follows it is ignored.
    if (body.substr(pos, 2) == "--") break;  // closing delimiter
    if (body.substr(pos, 2) != "\r\n") return Error("multipart: malformed delimiter line");
    pos += 2;
    size_t hdr_end = body.find("\r\n\r\n", pos);
    std::vector<http::HeaderField> headers;
    // A CRLF straight after the delimiter line means the part has no headers, and its data starts
    // two bytes later.
    if (body.substr(pos, 2) == "\r\n") {
      hdr_end = pos;  // a part without header lines
    } else {
      if (hdr_end == std::string_view::npos) return Error("multipart: malformed part header");
      std::string_view block = body.substr(pos, hdr_end - pos);
      size_t ls = 0;
      while (ls <= block.size()) {
        size_t le = block.find("\r\n", ls);
        std::string_view line = block.substr(ls, le == std::string_view::npos ? std::string_view::npos : le - ls);
        size_t colon = line.find(':');
        if (colon != std::string_view::npos)
          headers.push_back({std::string(Trim(line.substr(0, colon))), std::string(Trim(line.substr(colon + 1)))});
        if (le == std::string_view::npos) break;
        ls = le + 2;
      }
      // hdr_end now points at the second CRLF of the blank line, so data_start is just past it.
      hdr_end += 2;
    }
    size_t data_start = hdr_end + 2;
    // A part ends only at CRLF followed by the delimiter, so a data line such as
    // "--not-the-boundary" stays in the data.
    size_t next = body.find("\r\n" + delim, data_start);
    if (next == std::string_view::npos) return Error("multipart: unexpected end of body");
    std::string_view data = body.substr(data_start, next - data_start);
    const std::string* cd = http::FindHeader(headers, "Content-Disposition");
    if (cd) {
      auto p = Params(*cd);
      // A part without a name is filed under the empty key.
      std::string name = p.count("name") ? p["name"] : std::string();
      if (p.count("filename")) {
        FileHeader fh;
        fh.Filename = BaseName(p["filename"]);
        fh.Header = headers;
        fh.Size = static_cast<int64_t>(data.size());
        fh.view = data;
        form.File[name].push_back(std::move(fh));
      } else {
        form.Value[name].emplace_back(data);
      }
    }
    // Moves to the start of the delimiter, and the top of the loop steps over it.
    pos = next + 2;
  }
  return form;
}

Result<Form> ParseMultipartForm(const http::Context& c) {
  return ParseMultipart(c.GetHeader("Content-Type"), c.Body());
}

}  // namespace kvz::upload
