// Feeds arbitrary bytes to the batch parser: it must return, never crash or hang.
#include <cstddef>
#include <cstdint>
#include <string>

#include "standin/sql/parse/Parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  standin::sql::Batch batch;
  standin::sql::ParseError error;
  standin::sql::ParseBatch(text, &batch, &error);
  return 0;
}
