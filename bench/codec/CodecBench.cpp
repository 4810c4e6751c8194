// Usage: codec_bench [size in MiB, default 256] [work folder, default /tmp]
// Makes a SQLite database of order rows of about that size, then for modes 0 to 3,
// with and without a password, writes it through TAKBFile and reads it back, printing
// MB/s and the ratio; in the same run it times gzip -1, gzip -5, bzip2 -2 and
// openssl enc -aes-128-cbc on the same file.
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "codec/AKBFile.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

void Check(int rc, sqlite3* db, const char* what) {
  if (rc != SQLITE_OK && rc != SQLITE_DONE && rc != SQLITE_ROW) {
    std::fprintf(stderr, "%s: %s\n", what, sqlite3_errmsg(db));
    std::exit(1);
  }
}

// Rows that look like an order database: names, addresses, amounts, dates, notes.
void MakeSample(const std::string& path, std::int64_t targetBytes) {
  fs::remove(path);
  sqlite3* db = nullptr;
  Check(sqlite3_open(path.c_str(), &db), db, "open");
  Check(sqlite3_exec(db,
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
  std::mt19937 engine(2026);
  auto rng = [&engine] { return static_cast<unsigned>(engine()); };
  sqlite3_stmt* customer = nullptr;
  sqlite3_stmt* order = nullptr;
  Check(sqlite3_prepare_v2(db, "INSERT INTO customers VALUES(?,?,?,?,?)", -1, &customer, nullptr), db, "prepare");
  Check(sqlite3_prepare_v2(db, "INSERT INTO orders VALUES(?,?,?,?,?,?,?,?)", -1, &order, nullptr), db, "prepare");
  std::int64_t orderId = 0;
  for (int customerId = 1;; ++customerId) {
    if (customerId % 2000 == 1) {
      if (customerId > 1) Check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), db, "commit");
      if (customerId > 1 && static_cast<std::int64_t>(fs::file_size(path)) >= targetBytes) break;
      Check(sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr), db, "begin");
    }
    const std::string name = std::string(first[rng() % 10]) + " " + last[rng() % 8];
    const std::string email = name.substr(0, name.find(' ')) + std::to_string(customerId) + "@example.com";
    char date[32];
    std::snprintf(date, sizeof date, "20%02u-%02u-%02u", 15 + rng() % 11, 1 + rng() % 12, 1 + rng() % 28);
    sqlite3_bind_int(customer, 1, customerId);
    sqlite3_bind_text(customer, 2, name.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(customer, 3, email.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(customer, 4, cities[rng() % 8], -1, SQLITE_STATIC);
    sqlite3_bind_text(customer, 5, date, -1, SQLITE_TRANSIENT);
    Check(sqlite3_step(customer), db, "insert customer");
    sqlite3_reset(customer);
    const int orders = 1 + static_cast<int>(rng() % 12);
    for (int k = 0; k < orders; ++k) {
      std::snprintf(date, sizeof date, "20%02u-%02u-%02u %02u:%02u", 20 + rng() % 7, 1 + rng() % 12, 1 + rng() % 28,
                    rng() % 24, rng() % 60);
      sqlite3_bind_int64(order, 1, ++orderId);
      sqlite3_bind_int(order, 2, customerId);
      sqlite3_bind_text(order, 3, items[rng() % 7], -1, SQLITE_STATIC);
      sqlite3_bind_int(order, 4, 1 + static_cast<int>(rng() % 50));
      sqlite3_bind_double(order, 5, (rng() % 100000) / 100.0);
      sqlite3_bind_text(order, 6, date, -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(order, 7, statuses[rng() % 5], -1, SQLITE_STATIC);
      sqlite3_bind_text(order, 8, notes[rng() % 7], -1, SQLITE_STATIC);
      Check(sqlite3_step(order), db, "insert order");
      sqlite3_reset(order);
    }
  }
  sqlite3_finalize(customer);
  sqlite3_finalize(order);
  sqlite3_close(db);
}

std::vector<char> Load(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

double MB(std::int64_t bytes) { return static_cast<double>(bytes) / 1e6; }

void Row(const char* name, std::int64_t plain, std::int64_t packed, double writeSeconds, double readSeconds) {
  std::printf("%-28s %9.1f %9.1f %8.2f%% %10.2f\n", name, MB(plain) / writeSeconds, MB(plain) / readSeconds,
              100.0 * static_cast<double>(packed) / static_cast<double>(plain),
              static_cast<double>(plain) / static_cast<double>(packed));
}

void Akb(const std::string& sample, const std::vector<char>& data, const std::string& out, int level,
         const std::string& password) {
  const auto startWrite = Clock::now();
  {
    codec::TAKBFile file(out, codec::kOpenCreate, level, 0, password);
    const std::int64_t piece = 1048576;  // the device hands out 1 MB buffers
    for (std::int64_t pos = 0; pos < static_cast<std::int64_t>(data.size()); pos += piece) {
      file.Write(data.data() + pos, std::min<std::int64_t>(piece, static_cast<std::int64_t>(data.size()) - pos));
    }
    file.GetDataSize();
  }
  const double writeSeconds = Seconds(startWrite);
  const auto startRead = Clock::now();
  std::vector<char> back(data.size());
  {
    codec::TAKBFile file(out, codec::kOpenReadShared, 0, 0, password);
    std::int64_t got = 0;
    for (;;) {
      const std::int64_t n = file.Read(back.data() + got, std::min<std::int64_t>(1048576, static_cast<std::int64_t>(back.size()) - got));
      if (n <= 0) break;
      got += n;
    }
  }
  const double readSeconds = Seconds(startRead);
  if (back != data) {
    std::fprintf(stderr, "mode %d: data read back differ\n", level + 1);
    std::exit(1);
  }
  const std::string name = "akb mode " + std::to_string(level + 1) + (password.empty() ? "" : " + password");
  Row(name.c_str(), static_cast<std::int64_t>(data.size()), static_cast<std::int64_t>(fs::file_size(out)),
      writeSeconds, readSeconds);
  (void)sample;
}

void Tool(const char* name, const std::string& pack, const std::string& unpack, const std::string& packed,
          std::int64_t plain) {
  auto start = Clock::now();
  if (std::system(pack.c_str()) != 0) {
    std::printf("%-28s (not available)\n", name);
    return;
  }
  const double writeSeconds = Seconds(start);
  start = Clock::now();
  if (std::system(unpack.c_str()) != 0) std::printf("%s: unpack failed\n", name);
  const double readSeconds = Seconds(start);
  Row(name, plain, static_cast<std::int64_t>(fs::file_size(packed)), writeSeconds, readSeconds);
}

}  // namespace

int main(int argc, char** argv) {
  const std::int64_t mib = argc > 1 ? std::atoll(argv[1]) : 256;
  const std::string dir = argc > 2 ? argv[2] : "/tmp";
  const std::string work = dir + "/arkwell_codec_bench_" + std::to_string(::getpid());
  fs::create_directories(work);
  const std::string sample = work + "/sample.db";
  const auto startSample = Clock::now();
  MakeSample(sample, mib * 1048576);
  const std::vector<char> data = Load(sample);
  std::printf("sample: %s, %.1f MB of SQLite rows (made in %.1f s)\n\n", sample.c_str(),
              MB(static_cast<std::int64_t>(data.size())), Seconds(startSample));
  std::printf("%-28s %9s %9s %9s %10s\n", "coder", "write MB/s", "read MB/s", "size", "ratio");
  for (int level = -1; level <= 2; ++level) {
    for (const std::string password : {"", "Bench-Pa55"}) Akb(sample, data, work + "/out.akb", level, password);
  }
  const std::int64_t plain = static_cast<std::int64_t>(data.size());
  const std::string q = "'" + sample + "'";
  Tool("gzip -1", "gzip -1 -c " + q + " > " + work + "/s.gz", "gzip -d -c " + work + "/s.gz > /dev/null",
       work + "/s.gz", plain);
  Tool("gzip -5", "gzip -5 -c " + q + " > " + work + "/s.gz", "gzip -d -c " + work + "/s.gz > /dev/null",
       work + "/s.gz", plain);
  Tool("bzip2 -2", "bzip2 -2 -c " + q + " > " + work + "/s.bz2", "bzip2 -d -c " + work + "/s.bz2 > /dev/null",
       work + "/s.bz2", plain);
  Tool("openssl enc -aes-128-cbc",
       "openssl enc -aes-128-cbc -pbkdf2 -pass pass:Bench-Pa55 -in " + q + " -out " + work + "/s.enc",
       "openssl enc -d -aes-128-cbc -pbkdf2 -pass pass:Bench-Pa55 -in " + work + "/s.enc -out /dev/null",
       work + "/s.enc", plain);
  fs::remove_all(work);
  return 0;
}
