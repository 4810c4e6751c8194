#pragma once
// Order rows as a shop keeps them, written straight into a stand-in database's SQLite data
// file until it reaches a size: the sample the agent's backup benchmarks back up. Header
// only; benchmarks include it and link sqlite3. Throws std::runtime_error when SQLite fails.
#include <sqlite3.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>

namespace bench {

inline void Exec(sqlite3* db, const std::string& sql) {
  char* error = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
    const std::string text = error ? error : "sqlite error";
    sqlite3_free(error);
    throw std::runtime_error(text + " in " + sql);
  }
}

// Order rows as a shop keeps them: names, cities and states from short lists, numbers,
// dates, a free-text note of varying length and a random token (hex, half compressible).
// Written straight into the database's SQLite file in batches until it holds TargetBytes.
inline void FillOrders(const std::string& DataFile, std::uintmax_t TargetBytes) {
  sqlite3* opened = nullptr;
  const int status = sqlite3_open(DataFile.c_str(), &opened);
  // closed on every way out, a failed open included (SQLite hands out a handle even then)
  const std::unique_ptr<sqlite3, int (*)(sqlite3*)> handle(opened, sqlite3_close);
  if (status != SQLITE_OK) throw std::runtime_error("cannot open " + DataFile);
  sqlite3* db = handle.get();
  Exec(db, "PRAGMA journal_mode=WAL; PRAGMA synchronous=OFF");
  Exec(db, "CREATE TABLE bench_orders (id INTEGER PRIMARY KEY, customer TEXT, city TEXT, status TEXT, amount REAL, "
           "ordered TEXT, note TEXT, token TEXT)");
  const std::string lorem =
      "Deliver to the side entrance before noon; the customer asked for a call ahead. Packed in two boxes, fragile "
      "glassware inside, keep upright. Invoice sent by mail, payment on receipt within thirty days of the order date. "
      "Returns accepted unopened only. Gift wrapping requested with a short card for the birthday on Friday.";
  long long next = 0;
  while (std::filesystem::file_size(DataFile) < TargetBytes) {
    constexpr long long kBatch = 50000;
    Exec(db, "BEGIN; WITH RECURSIVE n(i) AS (SELECT " + std::to_string(next + 1) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
                 std::to_string(next + kBatch) +
                 ") INSERT INTO bench_orders SELECT i, 'Customer ' || (abs(random()) % 250000), "
                 "CASE abs(random()) % 8 WHEN 0 THEN 'Lisbon' WHEN 1 THEN 'Oslo' WHEN 2 THEN 'Porto' WHEN 3 THEN 'Ghent' "
                 "WHEN 4 THEN 'Turin' WHEN 5 THEN 'Malmo' WHEN 6 THEN 'Leeds' ELSE 'Graz' END, "
                 "CASE abs(random()) % 4 WHEN 0 THEN 'open' WHEN 1 THEN 'shipped' WHEN 2 THEN 'paid' ELSE 'returned' END, "
                 "(abs(random()) % 10000000) / 100.0, date('2019-01-01', '+' || (abs(random()) % 2500) || ' days'), "
                 "substr('" + lorem + "', 1 + abs(random()) % 120, 40 + abs(random()) % 160), hex(randomblob(24)) "
                 "FROM n; COMMIT; PRAGMA wal_checkpoint(TRUNCATE)");
    next += kBatch;
  }
}

}  // namespace bench
