/*
 * Implements the T-SQL aggregates that SQLite lacks as SQLite aggregate callbacks. Each step
 * function keeps its per-group state in memory from sqlite3_aggregate_context, and the matching
 * final function reads that state back and sets the result. The four spread aggregates share one
 * step and one final; which statistic comes out is decided by the user-data pointer each name was
 * registered with. RegisterAggregates must run on a connection before any SQL calls these names.
 * tsql_null_seen is a scalar pass-through that only records the NULLs it sees.
 */
#include "standin/sql/eval/Aggregates.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "standin/sql/eval/EvalOptions.h"

namespace standin::sql {
namespace {

// Welford's running mean and sum of squared distances: stable for values far from zero.
struct Spread {
  // Starts at zero because SQLite zero-fills the aggregate context on its first allocation; count
  // is the number of non-NULL values folded in so far.
  int64_t count;
  double mean;
  double squares;
};

enum class SpreadKind { SampleDeviation, PopulationDeviation, SampleVariance, PopulationVariance };

void SpreadStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  auto* state = static_cast<Spread*>(sqlite3_aggregate_context(ctx, sizeof(Spread)));
  // A failed allocation reports out-of-memory for the query instead of silently dropping the row.
  if (!state) return sqlite3_result_error_nomem(ctx);
  const double x = sqlite3_value_double(argv[0]);
  ++state->count;
  const double delta = x - state->mean;
  state->mean += delta / static_cast<double>(state->count);
  // Uses the old delta with the new mean. For the values 2 then 4: after 2, mean 2 and squares 0;
  // after 4, delta 2, mean 3 and squares 0 + 2·(4−3) = 2. That gives population variance 2/2 = 1
  // and sample variance 2/1 = 2.
  state->squares += delta * (x - state->mean);
}

void SpreadFinal(sqlite3_context* ctx) {
  // Size 0 yields null when no step ever allocated state, that is, an empty group or one with only
  // NULLs; n then counts as 0.
  auto* state = static_cast<Spread*>(sqlite3_aggregate_context(ctx, 0));
  // Recovers the SpreadKind that RegisterAggregates packed into the user-data pointer.
  const auto kind = static_cast<SpreadKind>(reinterpret_cast<intptr_t>(sqlite3_user_data(ctx)));
  const bool sample = kind == SpreadKind::SampleDeviation || kind == SpreadKind::SampleVariance;
  const int64_t n = state ? state->count : 0;
  if (n == 0 || (sample && n < 2)) return sqlite3_result_null(ctx);
  // The max keeps a slightly negative sum from rounding out of the division, so sqrt never sees a
  // negative value.
  const double variance = std::max(0.0, state->squares) / static_cast<double>(sample ? n - 1 : n);
  const bool deviation = kind == SpreadKind::SampleDeviation || kind == SpreadKind::PopulationDeviation;
  sqlite3_result_double(ctx, deviation ? std::sqrt(variance) : variance);
}

struct Xor {
  bool any;
  uint32_t bits;
};

void XorStep(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) return;
  auto* state = static_cast<Xor*>(sqlite3_aggregate_context(ctx, sizeof(Xor)));
  if (!state) return sqlite3_result_error_nomem(ctx);
  state->any = true;
  // Only the low 32 bits of each value take part. Exclusive or makes order irrelevant, and the
  // zero-filled start is its identity.
  state->bits ^= static_cast<uint32_t>(sqlite3_value_int64(argv[0]));
}

void XorFinal(sqlite3_context* ctx) {
  auto* state = static_cast<Xor*>(sqlite3_aggregate_context(ctx, 0));
  if (!state || !state->any) return sqlite3_result_null(ctx);
  // Reads the 32 bits back as signed, so a result with the top bit set is negative.
  sqlite3_result_int64(ctx, static_cast<int32_t>(state->bits));
}

// An aggregate's argument on its way in, passed on as it is; a NULL is noted for 8153.
// Not deterministic, so that SQLite calls it for every row.
void NullSeen(sqlite3_context* ctx, int, sqlite3_value** argv) {
  if (sqlite3_value_type(argv[0]) == SQLITE_NULL) NoteNullEliminated();
  sqlite3_result_value(ctx, argv[0]);
}

}  // namespace

void RegisterAggregates(sqlite3* db) {
  const struct {
    const char* name;
    SpreadKind kind;
  } spreads[] = {{"tsql_stdev", SpreadKind::SampleDeviation},
                 {"tsql_stdevp", SpreadKind::PopulationDeviation},
                 {"tsql_var", SpreadKind::SampleVariance},
                 {"tsql_varp", SpreadKind::PopulationVariance}};
  // Each kind travels as the user-data pointer itself, so nothing is allocated and no destructor
  // is passed.
  for (const auto& s : spreads)
    sqlite3_create_function_v2(db, s.name, 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC,
                               reinterpret_cast<void*>(static_cast<intptr_t>(s.kind)), nullptr, SpreadStep,
                               SpreadFinal, nullptr);
  // Registered with a scalar callback and no step or final, so it can wrap an aggregate's argument
  // row by row.
  sqlite3_create_function_v2(db, "tsql_null_seen", 1, SQLITE_UTF8, nullptr, NullSeen, nullptr, nullptr, nullptr);
  sqlite3_create_function_v2(db, "tsql_checksum_agg", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, nullptr, XorStep,
                             XorFinal, nullptr);
}

}  // namespace standin::sql
