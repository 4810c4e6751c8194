/*
 * Builds a SQLite file of customers and their orders, adding customers in transactions of 2000
 * until the file reaches the target size. A Mersenne Twister seeded with a fixed number picks
 * every value, so each run writes the same rows. Every SQLite failure prints SQLite's message and
 * ends the process.
 */
#pragma once
// A SQLite database of order rows (names, addresses, amounts, dates, notes) of about a
// given size, the sample the codec benchmarks code. The same seed each time, so that every
// run codes the same bytes. Header only; benchmarks include it and link sqlite3.
#include <sqlite3.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>

namespace bench {

// sqlite3_step reports success as SQLITE_DONE or SQLITE_ROW, so both count as success here; any
// other code exits with status 1.
inline void CheckSqlite(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// Rows that look like an order database: names, addresses, amounts, dates, notes.
inline void MakeSample(const std::string& path, std::int64_t targetBytes) {
  // Removes any earlier file so that the CREATE TABLE statements start on an empty database.
  std::filesystem::remove(path);
  sqlite3* db = nullptr;
  CheckSqlite(sqlite3_open(path.c_str(), &db), db, "open");
  // With no journal and no syncing, writes are faster, but a crash partway through leaves an
  // unusable file.
  CheckSqlite(sqlite3_exec(db,
                     "PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
                     "CREATE TABLE customers(id INTEGER PRIMARY KEY, name TEXT, email TEXT, city TEXT, created TEXT);"
                     "CREATE TABLE orders(id INTEGER PRIMARY KEY, customer INTEGER, item TEXT, quantity INTEGER,"
                     " price REAL, ordered TEXT, status TEXT, note TEXT);"
                     "CREATE INDEX orders_customer ON orders(customer);",
                     nullptr, nullptr, nullptr),
        db, "schema");
  static const char* first[] = {"Anna", "Ben", "Carla", "David", "Eva", "Felix", "Greta", "Hugo", "Ines", "Jonas"};
  static const char* last[] = {"Miller", "Schmidt", "Novak", "Garcia", "Rossi", "Dubois", "Larsen", "Kowalski"};
  static const char* cities[] = {"Leeds", "Lyon", "Porto", "Graz", "Gdansk", "Malmo", "Bilbao", "Utrecht"};
  static const char* items[] = {"Widget A", "Widget B", "Gear 12mm", "Bolt M8", "Cable 2m", "Panel XL", "Valve 3/4"};
  static const char* statuses[] = {"shipped", "pending", "delivered", "cancelled", "returned"};
  static const char* notes[] = {"", "leave at the door", "call before delivery", "fragile", "gift wrap please",
                                "invoice to head office", "partial delivery accepted"};
  // A fixed seed gives the same sequence of draws on every run, so the rows come out the same.
  std::mt19937 engine(2026);
  auto rng = [&engine] { return static_cast<unsigned>(engine()); };
  sqlite3_stmt* customer = nullptr;
  sqlite3_stmt* order = nullptr;
  CheckSqlite(sqlite3_prepare_v2(db, "INSERT INTO customers VALUES(?,?,?,?,?)", -1, &customer, nullptr), db, "prepare");
  CheckSqlite(sqlite3_prepare_v2(db, "INSERT INTO orders VALUES(?,?,?,?,?,?,?,?)", -1, &order, nullptr), db, "prepare");
  std::int64_t orderId = 0;
  for (int customerId = 1;; ++customerId) {
    // The size is checked only after a commit, so the file can pass the target by up to one batch
    // of 2000 customers and 24,000 orders. At least one batch is always written, even when
    // targetBytes is zero. The loop breaks after COMMIT and before BEGIN, so no transaction is
    // left open.
    if (customerId % 2000 == 1) {
      if (customerId > 1) CheckSqlite(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
      if (customerId > 1 && static_cast<std::int64_t>(std::filesystem::file_size(path)) >= targetBytes) break;
      CheckSqlite(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    }
    // Each modulus matches its array's length: 10 first names and 8 last names.
    const std::string name = std::string(first[rng() % 10]) + " " + last[rng() % 8];
    const std::string email = name.substr(0, name.find(' ')) + std::to_string(customerId) + "@example.com";
    char date[32];
    // Years 15 + 0..10 give 2015 to 2025; days stop at 28 so that every month is valid.
    std::snprintf(date, sizeof date, "20%02u-%02u-%02u", 15 + rng() % 11, 1 + rng() % 12, 1 + rng() % 28);
    sqlite3_bind_int(customer, 1, customerId);
    // TRANSIENT makes SQLite copy these local strings; the static table strings are bound without
    // a copy.
    sqlite3_bind_text(customer, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(customer, 3, email.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(customer, 4, cities[rng() % 8], -1, SQLITE_STATIC);
    sqlite3_bind_text(customer, 5, date, -1, SQLITE_TRANSIENT);
    CheckSqlite(sqlite3_step(customer), db, "insert customer");
    sqlite3_reset(customer);
    // Each customer gets 1 to 12 orders.
    const int orders = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < orders; ++k) {
      // Order years run from 2020 to 2026.
      std::snprintf(date, sizeof date, "20%02u-%02u-%02u %02u:%02u", 20 + rng() % 7, 1 + rng() % 12, 1 + rng() % 28,
                    rng() % 24, rng() % 60);
      sqlite3_bind_int64(order, 1, ++orderId);
      sqlite3_bind_int(order, 2, customerId);
      sqlite3_bind_text(order, 3, items[rng() % 7], -1, SQLITE_STATIC);
      sqlite3_bind_int(order, 4, 1 + static_cast<int>(rng() % 50));
      // Prices run from 0.00 to 999.99 in steps of one cent.
      sqlite3_bind_double(order, 5, (rng() % 100000) / 100.0);
      sqlite3_bind_text(order, 6, date, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(order, 7, statuses[rng() % 5], -1, SQLITE_STATIC);
      sqlite3_bind_text(order, 8, notes[rng() % 7], -1, SQLITE_STATIC);
      CheckSqlite(sqlite3_step(order), db, "insert order");
      // Reset lets the statement run again; every parameter is bound again before the next step.
      sqlite3_reset(order);
    }
  }
  // Statements are finalized before the close.
  sqlite3_finalize(customer);
  sqlite3_finalize(order);
  sqlite3_close(db);
}

}  // namespace bench
