// The reference side of the growth benchmark: runs given statements on a
// SQLite file through the C library alone, reading every column of every
// row as text (as the server's data layer does), and prints the median
// time in milliseconds of the whole list over a number of runs.
//
//   raw_sqlite DB RUNS FILE [RESET-SQL]
// FILE holds statements separated by lines "--"; after each statement its
// values, one per line, "i:<integer>" or "t:<text>", bound to "?" in order.
// RESET-SQL, when given, runs after each run outside the timing.
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

struct Stmt {
  std::string sql;
  std::vector<std::string> vals;
};

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: raw_sqlite DB RUNS FILE [RESET-SQL]\n");
    return 2;
  }
  std::vector<Stmt> list(1);
  std::ifstream in(argv[3]);
  std::string line;
  bool in_vals = false;
  while (std::getline(in, line)) {
    if (line == "--") {
      list.emplace_back();
      in_vals = false;
    } else if (line.rfind("i:", 0) == 0 || line.rfind("t:", 0) == 0) {
      in_vals = true;
      list.back().vals.push_back(line);
    } else if (!in_vals) {
      list.back().sql += line + "\n";
    }
  }
  sqlite3* db = nullptr;
  if (sqlite3_open(argv[1], &db) != SQLITE_OK) return 1;
  sqlite3_busy_timeout(db, 10000);
  int runs = std::atoi(argv[2]);
  std::vector<double> ms;
  for (int r = 0; r < runs; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    for (const auto& s : list) {
      if (s.sql.find_first_not_of(" \n") == std::string::npos) continue;
      sqlite3_stmt* st = nullptr;
      if (sqlite3_prepare_v2(db, s.sql.c_str(), -1, &st, nullptr) != SQLITE_OK) {
        std::fprintf(stderr, "prepare: %s\n", sqlite3_errmsg(db));
        return 1;
      }
      for (size_t i = 0; i < s.vals.size(); ++i) {
        const std::string& v = s.vals[i];
        if (v[0] == 'i') sqlite3_bind_int64(st, static_cast<int>(i + 1), std::stoll(v.substr(2)));
        else sqlite3_bind_text(st, static_cast<int>(i + 1), v.c_str() + 2, -1, SQLITE_TRANSIENT);
      }
      int rc;
      size_t bytes = 0;
      while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        for (int c = 0; c < sqlite3_column_count(st); ++c) {
          const unsigned char* t = sqlite3_column_text(st, c);
          if (t) bytes += static_cast<size_t>(sqlite3_column_bytes(st, c));
        }
      if (rc != SQLITE_DONE) {
        std::fprintf(stderr, "step: %s\n", sqlite3_errmsg(db));
        return 1;
      }
      sqlite3_finalize(st);
      (void)bytes;
    }
    ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    if (argc > 4) sqlite3_exec(db, argv[4], nullptr, nullptr, nullptr);
  }
  std::sort(ms.begin(), ms.end());
  std::printf("%.3f\n", ms[ms.size() / 2]);
  sqlite3_close(db);
  return 0;
}
