// Creating SysApis rows in one transaction: through the store against the
// same inserts through raw prepared sqlite3 statements, in the same run.
// Run by hand: ent_bench [rows] [store|raw]   (one side alone: for a profiler)
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>

#include "model/system/ent/client.h"

namespace {

using Clock = std::chrono::steady_clock;

// The name carries the tag and the process id, so the two sides and concurrent runs never share a
// file. Any file left from an earlier run is removed so the schema is created on an empty
// database.
std::string FreshFile(const char* tag) {
  auto p = std::filesystem::temp_directory_path() / (std::string("ent_bench_") + tag + "_" + std::to_string(getpid()) + ".db");
  std::filesystem::remove(p);
  return p.string();
}

// Opening the file and creating the schema happen before start. The figure therefore counts only
// the inserts and the commit, in rows per second.
double Store(int rows) {
  std::string path = FreshFile("store");
  auto client = *kvz::ent::Open("sqlite3", "file:" + path + "?_fk=1");
  // Any failure aborts, so a broken run can never report a rate.
  if (!client->Schema.Create({}).ok()) std::abort();
  auto start = Clock::now();
  auto tx = client->Tx({});
  if (!tx.ok()) std::abort();
  // Rows differ only in their path; the other fields are the same literals that Raw binds.
  for (int i = 0; i < rows; ++i) {
    auto r = (*tx)->SysApis.Create()
                 .SetPath("/api/bench/" + std::to_string(i))
                 .SetDescription("benchmark route")
                 .SetAPIGroup("bench")
                 .SetMethod("POST")
                 .Save({});
    if (!r.ok()) {
      std::fprintf(stderr, "store: %s\n", r.error().text().c_str());
      std::abort();
    }
  }
  // The commit is inside the timed span on both sides, so durable writing is part of the figure.
  if (!(*tx)->Commit().ok()) std::abort();
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  (void)client->Close();
  std::filesystem::remove(path);
  return rows / secs;
}

// The table is created through the store's Schema.Create and then reopened with the C library.
// Both sides therefore insert into the same table definition.
double Raw(int rows) {
  std::string path = FreshFile("raw");
  auto client = *kvz::ent::Open("sqlite3", "file:" + path);
  if (!client->Schema.Create({}).ok()) std::abort();
  (void)client->Close();
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) std::abort();
  sqlite3_exec(db, "PRAGMA foreign_keys = ON", nullptr, nullptr, nullptr);
  auto start = Clock::now();
  // BEGIN IMMEDIATE takes the write lock at once. All rows go into this single transaction,
  // matching Store's one Tx.
  sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  sqlite3_stmt* st = nullptr;
  const char* q =
      "INSERT INTO `sys_apis` (`created_at`, `updated_at`, `path`, `description`, `api_group`, `method`) "
      "VALUES (?, ?, ?, ?, ?, ?)";
  // The statement is prepared once, outside the loop, and reused through sqlite3_reset after each
  // row.
  if (sqlite3_prepare_v2(db, q, -1, &st, nullptr) != SQLITE_OK) std::abort();
  for (int i = 0; i < rows; ++i) {
    // Both timestamps are computed for every row, so this side pays for the timestamp work per row
    // as well.
    std::string created = kvz::Time::Now().SQLite();
    std::string updated = kvz::Time::Now().SQLite();
    std::string path_text = "/api/bench/" + std::to_string(i);
    // SQLITE_TRANSIENT makes SQLite copy the text because these strings are destroyed at the end
    // of the iteration. The literals below live for the whole program, so SQLITE_STATIC avoids a
    // copy.
    sqlite3_bind_text(st, 1, created.data(), created.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 2, updated.data(), updated.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 3, path_text.data(), path_text.size(), SQLITE_TRANSIENT);
    sqlite3_bind_text(st, 4, "benchmark route", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 5, "bench", -1, SQLITE_STATIC);
    sqlite3_bind_text(st, 6, "POST", -1, SQLITE_STATIC);
    if (sqlite3_step(st) != SQLITE_DONE) std::abort();
    // Reads the new row id, the value an insert through the store would report. volatile keeps the
    // read from being optimised away.
    volatile sqlite3_int64 id = sqlite3_last_insert_rowid(db);
    (void)id;
    // Reset lets the same statement run again; the next iteration rebinds all six parameters.
    sqlite3_reset(st);
  }
  sqlite3_finalize(st);
  sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  double secs = std::chrono::duration<double>(Clock::now() - start).count();
  sqlite3_close(db);
  std::filesystem::remove(path);
  return rows / secs;
}

}  // namespace

int main(int argc, char** argv) {
  int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
  // Running a single side lets a profiler see one code path without the other mixed in.
  if (argc > 2 && std::string(argv[2]) == "raw") {  // for a profiler
    std::printf("raw sqlite3:   %.0f rows/s\n", Raw(rows));
    return 0;
  }
  if (argc > 2 && std::string(argv[2]) == "store") {  // for a profiler
    std::printf("entity store:  %.0f rows/s\n", Store(rows));
    return 0;
  }
  double best_store = 0, best_raw = 0;
  // Three alternating rounds, raw first in each; the best rate of each side is kept.
  for (int round = 0; round < 3; ++round) {
    best_raw = std::max(best_raw, Raw(rows));
    best_store = std::max(best_store, Store(rows));
  }
  std::printf("rows per run:  %d (one transaction, best of 3)\n", rows);
  std::printf("raw sqlite3:   %.0f rows/s\n", best_raw);
  std::printf("entity store:  %.0f rows/s\n", best_store);
  // A ratio above 1 means the store inserted faster than raw sqlite3.
  std::printf("ratio:         %.2f of raw (target at least 0.80)\n", best_store / best_raw);
  return 0;
}
