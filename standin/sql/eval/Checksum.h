#pragma once
// CHECKSUM and BINARY_CHECKSUM of a list of values. Each value hashes to 32 bits by its
// type; the list folds as h = rotate-left-4(h) xor hash, from 0. Integers hash to
// themselves and a typed NULL to 2147483647, as SQL Server's do; a bare NULL (no type)
// adds nothing. Text drops trailing blanks, as = ignores them; CHECKSUM folds case first
// (the server's collation ignores it), BINARY_CHECKSUM hashes the bytes as they are.
#include <cstdint>
#include <optional>
#include <vector>

#include "standin/sql/eval/Values.h"

namespace standin::sql {

struct ChecksumInput {
  Value value;
  std::optional<TypeName> type;  // nullopt: judged by the value
  bool untyped_null = false;     // the NULL literal
};

int32_t ListChecksum(const std::vector<ChecksumInput>& inputs, bool binary);

}  // namespace standin::sql
