#include "core/router/swagger.h"

#include <sys/stat.h>

#include <map>
#include <set>

#include "core/typed/docs.h"
#include "utils/record/json.h"

namespace kvz::router {

namespace {

// Used both as the security scheme's name and as the header it names.
constexpr const char* kTokenScheme = "x-token";

// "/api/user/:id" -> "/api/user/{id}"; catch-alls keep their name.
std::string OpenAPIPath(const std::string& path) {
  std::string out;
  size_t i = 0;
  while (i < path.size()) {
    char ch = path[i];
    if ((ch == ':' || ch == '*') && (i == 0 || path[i - 1] == '/')) {
      size_t j = path.find('/', i);
      if (j == std::string::npos) j = path.size();
      out += "{" + path.substr(i + 1, j - i - 1) + "}";
      i = j;
      continue;
    }
    out += ch;
    ++i;
  }
  return out;
}

// The route group: the first path segment below the router prefix.
std::string TagOf(const http::RouteInfo& r, const std::string& prefix) {
  std::string p = r.path;
  if (!prefix.empty() && p.rfind(prefix, 0) == 0) p = p.substr(prefix.size());
  size_t a = p.find_first_not_of('/');
  if (a == std::string::npos) return "root";
  size_t b = p.find('/', a);
  return p.substr(a, b == std::string::npos ? std::string::npos : b - a);
}

std::string HtmlEscape(const std::string& s) {
  std::string o;
  for (char ch : s) {
    switch (ch) {
      case '<': o += "&lt;"; break;
      case '>': o += "&gt;"; break;
      case '&': o += "&amp;"; break;
      case '"': o += "&quot;"; break;
      default: o += ch;
    }
  }
  return o;
}

// False when stat fails, and for a path that is not a directory.
bool IsDir(const std::string& p) {
  struct stat st {};
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

namespace {

// Every failure answers the envelope with code 7 and the data {}.
record::ojson FailureData() {
  return {{"type", "object"}, {"description", "{} when code is 7 (a failure)"}, {"maxProperties", 0}};
}

// Whether the data {} of a failure is an instance of the schema: an object
// schema or a reference to one (every record is an object).
bool TakesEmptyObject(const record::ojson& data) {
  if (data.contains("$ref")) return true;
  if (data.contains("allOf")) return true;
  return data.value("type", std::string("object")) == "object";
}

// For example, list data becomes {"oneOf": [list schema, FailureData()]}, so the failure's {} is
// still valid against the data property.
record::ojson Envelope(const record::ojson& data) {
  record::ojson s = record::ojson::object();
  s["type"] = "object";
  // Where the success data is no object (a list, a text), the failure's {}
  // is documented beside it.
  record::ojson d = TakesEmptyObject(data) ? data : record::ojson{{"oneOf", record::ojson::array({data, FailureData()})}};
  s["properties"] = {{"code", {{"type", "integer"}, {"format", "int32"}}}, {"data", d}, {"msg", {{"type", "string"}}}};
  s["required"] = record::ojson::array({"code", "data", "msg"});
  return s;
}

// The query parameters of a request record's in-place schema.
record::ojson QueryParameters(const record::ojson& schema) {
  record::ojson params = record::ojson::array();
  std::set<std::string> required;
  if (schema.contains("required"))
    for (const auto& r : schema["required"]) required.insert(r.get<std::string>());
  if (!schema.contains("properties")) return params;
  for (const auto& [name, s] : schema["properties"].items())
    params.push_back({{"name", name}, {"in", "query"}, {"required", required.count(name) > 0}, {"schema", s}});
  return params;
}

void Describe(record::ojson& op, const typed::OperationDoc& doc, typed::Components& comps) {
  if (doc.request) {
    record::ojson schema = doc.request(comps);
    switch (doc.source) {
      case typed::Source::kBody:
        op["requestBody"] = {{"required", true}, {"content", {{"application/json", {{"schema", schema}}}}}};
        break;
      case typed::Source::kMultipart:
        op["requestBody"] = {{"required", true}, {"content", {{"multipart/form-data", {{"schema", schema}}}}}};
        break;
      case typed::Source::kQuery: {
        // Query parameters are appended after the path parameters OpenAPIDocument already placed
        // in op.
        record::ojson params = op.value("parameters", record::ojson::array());
        for (auto& p : QueryParameters(schema)) params.push_back(std::move(p));
        if (!params.empty()) op["parameters"] = std::move(params);
        break;
      }
      case typed::Source::kNone:
        break;
    }
  }
  // A doc without a reply schema describes its data as a bare object.
  record::ojson data = doc.reply ? doc.reply(comps) : record::ojson::object();
  record::ojson reply = doc.envelope ? Envelope(data) : data;
  std::string what = doc.envelope ? "the reply envelope {code, data, msg}" : "the reply";
  // A route whose success reply is not enveloped, but whose refusals are, is documented as either
  // the raw reply or the failure envelope.
  if (!doc.envelope && doc.refused_in_envelope) {
    reply = {{"oneOf", record::ojson::array({data, Envelope(FailureData())})}};
    what += "; a request that does not bind or pass its checks is refused with the envelope {code: 7, data: {}, msg}";
  }
  record::ojson response = {{"description", what}, {"content", {{"application/json", {{"schema", reply}}}}}};
  if (!doc.headers.empty()) {
    record::ojson headers = record::ojson::object();
    for (const auto& [name, text] : doc.headers) headers[name] = {{"description", text}, {"schema", {{"type", "string"}}}};
    response["headers"] = std::move(headers);
  }
  op["responses"] = {{"200", std::move(response)}};
  if (doc.secured) op["security"] = record::ojson::array({{{kTokenScheme, record::ojson::array()}}});
}

}  // namespace

std::string OpenAPIDocument(const http::Engine& engine, const std::string& router_prefix) {
  record::ojson paths = record::ojson::object();
  std::map<std::string, std::vector<const http::RouteInfo*>> by_path;
  // by_path keeps pointers into this local copy, so the copy must live until the loop below ends.
  auto routes = engine.Routes();
  for (const auto& r : routes) {
    // File trees and this browser are not part of the API.
    if (r.path.find("/*") != std::string::npos) continue;
    // Methods at the same OpenAPI path share one path item, for example a GET and a POST of
    // "/api/user/{id}".
    by_path[OpenAPIPath(r.path)].push_back(&r);
  }
  typed::Components comps;
  std::set<std::string> tags;
  for (const auto& [path, list] : by_path) {
    record::ojson item = record::ojson::object();
    for (const auto* r : list) {
      std::string m;
      // OpenAPI keys operations by lower-case method names.
      for (char ch : r->method) m += static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      record::ojson op = record::ojson::object();
      std::string tag = TagOf(*r, router_prefix);
      tags.insert(tag);
      op["tags"] = record::ojson::array({tag});
      if (!r->description.empty()) op["summary"] = r->description;
      if (!r->api_group.empty()) op["description"] = r->api_group;
      op["operationId"] = r->method + " " + r->path;
      record::ojson params = record::ojson::array();
      size_t pos = 0;
      // Each "{name}" that OpenAPIPath wrote becomes a required string path parameter. OpenAPIPath
      // always closes the braces it opens.
      while ((pos = path.find('{', pos)) != std::string::npos) {
        size_t end = path.find('}', pos);
        params.push_back({{"name", path.substr(pos + 1, end - pos - 1)}, {"in", "path"}, {"required", true},
                          {"schema", {{"type", "string"}}}});
        pos = end;
      }
      if (!params.empty()) op["parameters"] = params;
      if (auto doc = typed::FindDoc(engine, r->method, r->path)) Describe(op, *doc, comps);
      else op["responses"] = {{"200", {{"description", "the reply envelope {code, data, msg}"}}}};
      item[m] = op;
    }
    paths[path] = item;
  }
  // std::map and std::set iterate in sorted order, so paths and tags come out in a stable order.
  record::ojson doc = record::ojson::object();
  doc["openapi"] = "3.0.3";
  doc["info"] = {{"title", "rx-wayside server API"}, {"version", "1.0"}};
  record::ojson tag_list = record::ojson::array();
  for (const auto& t : tags) tag_list.push_back({{"name", t}});
  doc["tags"] = tag_list;
  doc["paths"] = paths;
  record::ojson components = record::ojson::object();
  components["schemas"] = comps.schemas;
  components["securitySchemes"] = {{kTokenScheme, {{"type", "apiKey"}, {"in", "header"}, {"name", "x-token"}}}};
  doc["components"] = components;
  return record::Dump(doc);
}

void RegisterSwagger(http::Engine& engine, const std::string& router_prefix) {
  http::Engine* eng = &engine;
  // CleanPath folds the doubled slash: prefix "/api" gives "/api/swagger", and an empty prefix
  // gives "/swagger".
  std::string base = http::CleanPath("/" + router_prefix + "/swagger");
  // The handler keeps a raw pointer to the engine, so the engine must outlive the route.
  eng->Group(router_prefix)->GET("/swagger/*any", [eng, router_prefix, base](http::Context& c) {
    std::string any = c.Param("any");
    // The catch-all value begins with "/". A bare or empty value is redirected to the index page.
    if (any == "/" || any.empty()) {
      c.Resp().SetHeader("Location", base + "/index.html");
      c.Data(301, "text/html; charset=utf-8", "");
      return;
    }
    if (any == "/doc.json") {
      c.JSONText(200, OpenAPIDocument(*eng, router_prefix));
      return;
    }
    // Checked on each request, so the UI directory is noticed without a restart.
    bool have_ui = IsDir(kSwaggerUiDir);
    if (any == "/index.html") {
      if (have_ui) {
        c.Data(200, "text/html; charset=utf-8",
               "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>API</title>"
               "<link rel=\"stylesheet\" href=\"swagger-ui.css\"></head><body><div id=\"swagger-ui\"></div>"
               "<script src=\"swagger-ui-bundle.js\"></script><script>"
               "window.onload=function(){SwaggerUIBundle({url:\"doc.json\",dom_id:\"#swagger-ui\",docExpansion:\"none\"});};"
               "</script></body></html>");
        return;
      }
      std::string html =
          "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>API</title></head><body>"
          "<h1>API routes</h1><p><a href=\"doc.json\">OpenAPI description</a></p><table>";
      for (const auto& r : eng->Routes()) {
        // HEAD catch-alls are left out of the fallback table; GET catch-alls such as this route
        // are listed.
        if (r.method == "HEAD" && r.path.find("/*") != std::string::npos) continue;
        html += "<tr><td>" + HtmlEscape(r.method) + "</td><td>" + HtmlEscape(r.path) + "</td><td>" +
                HtmlEscape(r.api_group) + "</td><td>" + HtmlEscape(r.description) + "</td></tr>";
      }
      html += "</table></body></html>";
      c.Data(200, "text/html; charset=utf-8", std::move(html));
      return;
    }
    if (!have_ui) {
      c.String(404, "404 page not found");
      return;
    }
    // When SafeJoin yields no path, the request gets the same 404 as a missing UI directory.
    auto file = http::SafeJoin(kSwaggerUiDir, any);
    if (!file) {
      c.String(404, "404 page not found");
      return;
    }
    c.File(*file);
  });
}

}  // namespace kvz::router
