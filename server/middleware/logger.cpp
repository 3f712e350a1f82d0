#include "middleware/logger.h"

#include <unistd.h>

#include "utils/record/json.h"

namespace kvz::middleware {

http::HandlerFunc Logger::SetLoggerMiddleware() const {
  Logger l = *this;
  return [l](http::Context& c) {
    auto start = std::chrono::steady_clock::now();
    std::string path = c.Path();
    std::string query = c.Req().raw_query;
    // The engine keeps the whole body in memory, so "capturing" it leaves
    // it readable for the handler as it was.
    std::string body;
    if (l.Filter && !l.Filter(c)) body = c.Body();

    c.Next();

    LogLayout layout;
    layout.Time = Time::Now();
    layout.Path = std::move(path);
    layout.Query = std::move(query);
    layout.IP = c.ClientIP();
    layout.UserAgent = c.GetHeader("User-Agent");
    layout.Error = c.PrivateErrorsText();
    while (!layout.Error.empty() && layout.Error.back() == '\n') layout.Error.pop_back();
    layout.Cost = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    layout.Source = l.Source;
    if (l.Filter && !l.Filter(c)) layout.Body = std::move(body);
    if (l.AuthProcess) l.AuthProcess(c, layout);
    if (l.FilterKeyword) l.FilterKeyword(layout);
    if (l.Print) l.Print(layout);
  };
}

Logger DefaultLogger() {
  Logger l;
  l.Source = "KVZ";
  l.Print = [](const LogLayout& layout) {
    std::string line;
    try {
      line = record::Marshal(layout);
    } catch (...) {
      line.clear();
    }
    line += '\n';
    // One write per line, so lines of parallel requests never mix.
    (void)!::write(STDOUT_FILENO, line.data(), line.size());
  };
  return l;
}

}  // namespace kvz::middleware
