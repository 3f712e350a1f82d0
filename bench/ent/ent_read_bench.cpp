// Reading SysApis rows: get by id and count by path and method, through the
// store against the same reads through raw prepared sqlite3 statements on
// the same file, in the same run. The raw reads produce what the store's
// record holds (times parsed, absent columns told apart).
// Run by hand: ent_read_bench [rows in the table] [reads per run] [store|raw [get|count]]
// (one side, or one read of one side, alone: for a profiler)
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "model/system/ent/client.h"

namespace {

using Clock = std::chrono::steady_clock;

// A field stays 0 when g_only_read skips that read.
struct Figures {
  double get = 0;    // reads per second
  double count = 0;
};

// PathOf gives row i a unique path, so each (path, method) pair matches exactly one row; the count
// checks rely on that.
std::string PathOf(int i) { return "/api/bench/" + std::to_string(i); }
// Odd i gives GET and even i gives POST; for example 3 gives GET and 4 gives POST.
const char* MethodOf(int i) { return i % 2 ? "GET" : "POST"; }

// A table of rows like the API registry's, filled through the store.
std::string MakeFile(int rows) {
  // The name depends only on the process id. Every round and both sides read this one file, which
  // main removes at the end.
  auto p = std::filesystem::temp_directory_path() / ("ent_read_bench_" + std::to_string(getpid()) + ".db");
  std::filesystem::remove(p);
  auto client = *kvz::ent::Open("sqlite3", "file:" + p.string() + "?_fk=1");
  if (!client->Schema.Create({}).ok()) std::abort();
  auto tx = client->Tx({});
  if (!tx.ok()) std::abort();
  // The reads later ask for ids 1 to rows. Any id not found aborts, so the rows inserted here must
  // receive those ids.
  for (int i = 0; i < rows; ++i) {
    auto r = (*tx)->SysApis.Create()
                 .SetPath(PathOf(i))
                 .SetDescription("benchmark route")
                 .SetAPIGroup("bench")
                 .SetMethod(MethodOf(i))
                 .Save({});
    if (!r.ok()) std::abort();
  }
  if (!(*tx)->Commit().ok()) std::abort();
  (void)client->Close();
  return p.string();
}

// Which reads run: both, or only "get" or "count".
std::string g_only_read;

// Calls f with 0 to n-1 and returns n divided by the elapsed seconds. Work done before the call,
// such as building inputs, is not counted.
template <class F>
double PerSecond(int n, F&& f) {
  auto start = Clock::now();
  for (int i = 0; i < n; ++i) f(i);
  return n / std::chrono::duration<double>(Clock::now() - start).count();
}

// A new client is opened on each call, and opening happens outside the timed loops.
Figures Store(const std::string& path, int rows, int reads) {
  auto client = *kvz::ent::Open("sqlite3", "file:" + path + "?_fk=1");
  Figures f;
  // Each read adds its path length into a volatile sink so the compiler cannot drop the read as
  // unused.
  volatile size_t sink = 0;
  if (g_only_read != "count") f.get = PerSecond(reads, [&](int i) {
    // i % rows cycles through the ids. With 200 rows, read 0 asks for id 1, read 199 for id 200,
    // and read 200 for id 1 again.
    auto r = client->SysApis.Get({}, 1 + i % rows);
    if (!r.ok()) std::abort();
    sink = sink + (*r)->Path->size();
  });
  // The path strings are built before timing so their construction is not counted; Raw does the
  // same.
  std::vector<std::string> paths;
  for (int i = 0; i < rows; ++i) paths.push_back(PathOf(i));
  if (g_only_read != "get") f.count = PerSecond(reads, [&](int i) {
    int k = i % rows;
    // Filters on both path and method. PathOf and MethodOf make exactly one match, so any other
    // count aborts.
    auto n = client->SysApis.Query().Where(kvz::ent::sysapis::PathEQ(paths[k]), kvz::ent::sysapis::MethodEQ(MethodOf(k))).Count({});
    if (!n.ok() || *n != 1) std::abort();
  });
  (void)client->Close();
  return f;
}

// The record a raw caller would fill.
struct Row {
  int64_t id = 0;
  // Each time is optional, so a NULL column such as deleted_at is kept apart from a stored value,
  // as in the store's record.
  std::optional<kvz::Time> created_at, updated_at, deleted_at;
  std::optional<std::string> path, description, api_group, method;
};

// NULL gives nullopt. Otherwise the text is parsed, and text that does not parse aborts the run.
std::optional<kvz::Time> TimeColumn(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
  auto t = kvz::Time::ParseSQLite(reinterpret_cast<const char*>(sqlite3_column_text(st, i)));
  if (!t.ok()) std::abort();
  return *t;
}

std::optional<std::string> TextColumn(sqlite3_stmt* st, int i) {
  if (sqlite3_column_type(st, i) == SQLITE_NULL) return std::nullopt;
  // Length comes from sqlite3_column_bytes, called after sqlite3_column_text, so it is the byte
  // length of the text form, and embedded NUL bytes are kept.
  return std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, i)), sqlite3_column_bytes(st, i));
}

// Both statements are prepared once before timing; each read only binds, steps and resets.
Figures Raw(const std::string& path, int rows, int reads) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  sqlite3_stmt* get = nullptr;
  sqlite3_stmt* count = nullptr;
  // LIMIT 2 lets the loop notice a second matching row without scanning further; found must be
  // exactly 1.
  if (sqlite3_prepare_v2(db,
                         "SELECT `id`, `created_at`, `updated_at`, `deleted_at`, `path`, `description`, `api_group`, "
                         "`method` FROM `sys_apis` WHERE `id` = ? LIMIT 2",
                         -1, &get, nullptr) != SQLITE_OK ||
      sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM `sys_apis` WHERE `path` = ? AND `method` = ?", -1, &count,
                         nullptr) != SQLITE_OK)
    std::abort();
  Figures f;
  volatile size_t sink = 0;
  if (g_only_read != "count") f.get = PerSecond(reads, [&](int i) {
    sqlite3_bind_int64(get, 1, 1 + i % rows);
    Row r;
    int found = 0;
    // Steps until the result ends, so the statement finishes before the reset. With more than one
    // row the later one overwrites r, and the found check aborts.
    while (sqlite3_step(get) == SQLITE_ROW) {
      ++found;
      r.id = sqlite3_column_int64(get, 0);
      r.created_at = TimeColumn(get, 1);
      r.updated_at = TimeColumn(get, 2);
      r.deleted_at = TimeColumn(get, 3);
      r.path = TextColumn(get, 4);
      r.description = TextColumn(get, 5);
      r.api_group = TextColumn(get, 6);
      r.method = TextColumn(get, 7);
    }
    sqlite3_reset(get);
    if (found != 1) std::abort();
    sink = sink + r.path->size();
  });
  std::vector<std::string> paths;
  for (int i = 0; i < rows; ++i) paths.push_back(PathOf(i));
  if (g_only_read != "get") f.count = PerSecond(reads, [&](int i) {
    int k = i % rows;
    // SQLITE_STATIC is enough because paths[k] outlives the step and the reset that follow.
    sqlite3_bind_text(count, 1, paths[k].data(), static_cast<int>(paths[k].size()), SQLITE_STATIC);
    sqlite3_bind_text(count, 2, MethodOf(k), -1, SQLITE_STATIC);
    // COUNT(*) always yields one row, so a missing row means the step failed.
    if (sqlite3_step(count) != SQLITE_ROW) std::abort();
    if (sqlite3_column_int64(count, 0) != 1) std::abort();
    sqlite3_reset(count);
  });
  sqlite3_finalize(get);
  sqlite3_finalize(count);
  sqlite3_close(db);
  return f;
}

}  // namespace

int main(int argc, char** argv) {
  // Defaults are 200 rows and 200000 reads, so each id is read about 1000 times per run.
  int rows = argc > 1 ? std::atoi(argv[1]) : 200;
  int reads = argc > 2 ? std::atoi(argv[2]) : 200000;
  std::string only = argc > 3 ? argv[3] : "";
  g_only_read = argc > 4 ? argv[4] : "";
  // Both must be positive: i % rows needs a nonzero row count, and PerSecond divides by time.
  if (rows < 1 || reads < 1) return 2;
  std::string path = MakeFile(rows);
  if (!only.empty()) {  // one side alone, for a profiler
    // Any value other than "raw" selects the store side.
    Figures f = only == "raw" ? Raw(path, rows, reads) : Store(path, rows, reads);
    std::printf("%s: get %.0f/s, count %.0f/s\n", only.c_str(), f.get, f.count);
    std::filesystem::remove(path);
    return 0;
  }
  Figures raw, store;
  // Three rounds, raw then store. The best is kept per read type, so the best get and the best
  // count may come from different rounds.
  for (int round = 0; round < 3; ++round) {
    Figures r = Raw(path, rows, reads);
    Figures s = Store(path, rows, reads);
    raw.get = std::max(raw.get, r.get);
    raw.count = std::max(raw.count, r.count);
    store.get = std::max(store.get, s.get);
    store.count = std::max(store.count, s.count);
  }
  std::filesystem::remove(path);
  std::printf("table rows:    %d, reads per run: %d (best of 3)\n", rows, reads);
  // A ratio above 1 means the store read faster than raw.
  std::printf("get by id:     raw %.0f/s, store %.0f/s, ratio %.2f (target at least 0.90)\n", raw.get, store.get,
              store.get / raw.get);
  std::printf("count by path and method: raw %.0f/s, store %.0f/s, ratio %.2f (target at least 0.90)\n", raw.count,
              store.count, store.count / raw.count);
  return 0;
}
