/*
 * Plug-in handlers. AutoPlug derives Snake and NeedModel, validates the name and the sources, and
 * has the service create the plug-in. InstallPlugin pulls the file part "plug" out of the raw
 * multipart body with FormFile, which finds header parameters through Param. It passes that part
 * to the service and reports the web and server outcomes in that order. PubPlug packages a plug-in
 * after refusing any name that is not a single path component.
 */
#include "api/v1/system/sys_auto_code_plug.h"

#include <algorithm>
#include <cctype>

#include "global/log.h"
#include "service/system/sys_auto_code_plug.h"

namespace kvz::v1::system {

namespace {

// Lowercases ASCII bytes. The cast to unsigned char keeps tolower defined for bytes above 127.
std::string Lower(std::string s) {
  for (char& ch : s) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  return s;
}

// The value of a parameter such as name="x" in a header value.
std::optional<std::string> Param(std::string_view header, std::string_view key) {
  // Matching runs on a lowercased copy of equal length, while values are read from the original
  // header, so positions line up. A match counts only at the start or after ';', a space or a tab,
  // so a search for name= skips the tail of filename=.
  std::string lower = Lower(std::string(header));
  std::string want = std::string(key) + "=";
  size_t p = 0;
  while ((p = lower.find(want, p)) != std::string::npos) {
    if (p == 0 || lower[p - 1] == ';' || lower[p - 1] == ' ' || lower[p - 1] == '\t') break;
    ++p;
  }
  if (p == std::string::npos) return std::nullopt;
  size_t v = p + want.size();
  // A quoted value runs to the next unescaped quote, and a backslash takes the next character
  // literally. For example, "a\"b.zip" yields a"b.zip. An unterminated quote takes the rest of the
  // header.
  if (v < header.size() && header[v] == '"') {
    std::string out;
    for (size_t i = v + 1; i < header.size() && header[i] != '"'; ++i) {
      if (header[i] == '\\' && i + 1 < header.size()) ++i;
      out += header[i];
    }
    return out;
  }
  // An unquoted value runs to the next ';' or the end. Trailing whitespace is trimmed and leading
  // whitespace is kept.
  size_t e = header.find(';', v);
  std::string out(header.substr(v, e == std::string_view::npos ? std::string_view::npos : e - v));
  while (!out.empty() && std::isspace(static_cast<unsigned char>(out.back()))) out.pop_back();
  return out;
}

}  // namespace

FormFileResult FormFile(const http::Context& c, std::string_view field) {
  std::string type = c.GetHeader("Content-Type");
  // rfind(..., 0) is a prefix test, so parameters such as boundary may follow the media type.
  if (Lower(type).rfind("multipart/form-data", 0) != 0) return {std::nullopt, "request Content-Type isn't multipart/form-data"};
  auto boundary = Param(type, "boundary");
  if (!boundary || boundary->empty()) return {std::nullopt, "no multipart boundary param in Content-Type"};
  const std::string& body = c.Body();
  const std::string delim = "--" + *boundary;
  // Each part starts after --boundary and an optional CRLF. Its headers end at the first blank
  // line, and its content ends before the next CRLF--boundary. The loop stops at a closing
  // delimiter or at any part it cannot delimit.
  size_t p = body.find(delim);
  while (p != std::string::npos) {
    p += delim.size();
    if (body.compare(p, 2, "--") == 0) break;  // the closing delimiter
    if (body.compare(p, 2, "\r\n") == 0) p += 2;
    size_t he = body.find("\r\n\r\n", p);
    if (he == std::string::npos) break;
    std::string head = body.substr(p, he - p);
    size_t next = body.find("\r\n" + delim, he + 4);
    if (next == std::string::npos) break;
    std::string disposition;
    size_t ls = 0;
    while (ls < head.size()) {
      size_t le = head.find("\r\n", ls);
      std::string line = head.substr(ls, le == std::string::npos ? std::string::npos : le - ls);
      // Skips the 20 characters of the header name and keeps the value's original case. If there
      // are several such lines, the last one wins.
      if (Lower(line).rfind("content-disposition:", 0) == 0) disposition = line.substr(20);
      if (le == std::string::npos) break;
      ls = le + 2;
    }
    auto name = Param(disposition, "name");
    auto filename = Param(disposition, "filename");
    // Only a part with this name and a filename parameter counts, so a plain field of the same
    // name is skipped. The first such part is returned.
    if (name && *name == field && filename) {
      return {FormFilePart{*filename, body.substr(he + 4, next - (he + 4))}, ""};
    }
    // Skipping the CRLF leaves p on the delimiter, whose length the loop adds again.
    p = next + 2;
  }
  return {std::nullopt, "http: no such file"};
}

typed::Message AutoCodePlugApi::AutoPlug(model::system::AutoPlugReq a) {
  // Both fields are derived here, so any values the client sent are overwritten before validation.
  a.Snake = Lower(a.PlugName);
  a.NeedModel = a.HasRequest || a.HasResponse;
  if (!kvz::system::IsPlugName(a.PlugName)) return typed::Fail("插件名称不合法");
  if (auto st = kvz::system::CheckPlugSource(a); !st) return typed::Fail(st.error().text());
  kvz::system::AutoCodePlugService svc;
  if (auto st = svc.CreatePlug(a); !st) return typed::FailLogged("预览失败", st.error());
  return typed::Done();
}

typed::Reply<std::vector<PlugInstallStep>> AutoCodePlugApi::InstallPlugin(const PlugInstallForm&, http::Context& c) {
  auto file = FormFile(c, "plug");
  if (!file.part) return typed::Fail(file.error);
  kvz::system::AutoCodePlugService svc;
  kvz::system::PlugPositions pos;
  // The service fills pos, and -1 marks a side as not installed. Each step's code is that value,
  // web first and then server.
  if (auto st = svc.InstallPlugin(file.part->filename, file.part->content, pos); !st) return typed::Fail(st.error().text());
  std::vector<PlugInstallStep> data;
  data.push_back({pos.web, pos.web == -1 ? "web端插件未成功安装，请按照文档自行解压安装，如果为纯后端插件请忽略此条提示"
                                         : "web插件安装成功"});
  data.push_back({pos.server, pos.server == -1
                                  ? "server端插件未成功安装，请按照文档自行解压安装，如果为纯前端插件请忽略此条提示"
                                  : "server插件安装成功"});
  return typed::Ok(std::move(data), "查询成功");
}

typed::Message AutoCodePlugApi::PubPlug(const PlugPubQuery&, http::Context& c) {
  // The name is lowercased before the check. '.', '..' and any slash or backslash are refused, so
  // the name stays a single path component.
  std::string name = Lower(c.Query("plugName"));
  if (name == "." || name == ".." || name.find('/') != std::string::npos || name.find('\\') != std::string::npos)
    return typed::Fail("插件名称不合法");
  kvz::system::AutoCodePlugService svc;
  auto path = svc.PubPlug(name);
  if (!path) return typed::FailLogged("打包失败" + path.error().text(), path.error(), "打包失败!");
  return typed::Done("打包成功,文件路径为:" + *path);
}

}  // namespace kvz::v1::system
