// A stand-in for a host program in tests.
//
//   kvz_fakeprog <dir> <name> [args...]
//
// Each program of a test PATH is a two-line script that execs this binary
// with its directory and its own name. It appends one JSON line
// {"argv": [name, args...], "stdin": "..."} to <dir>/<name>.calls.jsonl,
// then replays the first reply of <dir>/<name>.replies.json whose "args"
// (exact) or "contains" (each listed element present) matches:
// {"stdout": "...", "stdout_file": "path", "stderr": "...", "status": N}.
// Without a matching reply it prints nothing and exits 0.
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace {

std::string ReadAll(std::istream& in) {
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

bool ReadFile(const std::string& path, std::string& out) {
  std::ifstream f(path, std::ios::binary);
  if (!f) return false;
  out = ReadAll(f);
  return true;
}

void WriteFd(int fd, const std::string& s) {
  size_t off = 0;
  while (off < s.size()) {
    ssize_t n = ::write(fd, s.data() + off, s.size() - off);
    if (n <= 0) return;
    off += static_cast<size_t>(n);
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: kvz_fakeprog <dir> <name> [args...]\n");
    return 125;
  }
  std::string dir = argv[1], name = argv[2];
  std::vector<std::string> args(argv + 3, argv + argc);

  std::string input;
  if (!::isatty(0)) input = ReadAll(std::cin);

  nlohmann::json call;
  call["argv"] = nlohmann::json::array();
  call["argv"].push_back(name);
  for (auto& a : args) call["argv"].push_back(a);
  call["stdin"] = input;
  std::string line = call.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
  int fd = ::open((dir + "/" + name + ".calls.jsonl").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::flock(fd, LOCK_EX);
    WriteFd(fd, line);
    ::flock(fd, LOCK_UN);
    ::close(fd);
  }

  std::string text;
  if (!ReadFile(dir + "/" + name + ".replies.json", text)) return 0;
  nlohmann::json replies = nlohmann::json::parse(text, nullptr, false);
  if (!replies.is_array()) {
    std::fprintf(stderr, "kvz_fakeprog: bad replies file for %s\n", name.c_str());
    return 125;
  }
  for (const auto& r : replies) {
    if (r.contains("args") && r["args"].get<std::vector<std::string>>() != args) continue;
    if (r.contains("contains")) {
      bool all = true;
      for (const auto& want : r["contains"])
        if (std::find(args.begin(), args.end(), want.get<std::string>()) == args.end()) all = false;
      if (!all) continue;
    }
    std::string out = r.value("stdout", std::string());
    if (r.contains("stdout_file")) {
      if (!ReadFile(r["stdout_file"].get<std::string>(), out)) {
        std::fprintf(stderr, "kvz_fakeprog: cannot read %s\n", r["stdout_file"].get<std::string>().c_str());
        return 125;
      }
    }
    WriteFd(1, out);
    WriteFd(2, r.value("stderr", std::string()));
    return r.value("status", 0);
  }
  return 0;
}
