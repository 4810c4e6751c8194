// The stream checksum against its definition, word after word, over pieces of every
// alignment: the lanes it runs in must give the same sums.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "standin/sql/backup/BackupStream.h"

namespace standin::sql {
namespace {

uint64_t Defined(const std::vector<uint8_t>& data) {
  uint64_t a = 1, b = 0;
  for (size_t at = 0; at < data.size(); at += 8) {
    uint8_t word[8] = {};
    std::memcpy(word, data.data() + at, std::min<size_t>(8, data.size() - at));
    uint64_t w;
    std::memcpy(&w, word, 8);
    a += w;
    b += a;
  }
  return a ^ ((b << 32) | (b >> 32)) ^ data.size();
}

TEST(StreamChecksumTest, GivesTheDefinedSumsWhateverTheSizesOfThePieces) {
  std::mt19937_64 random(7);
  std::vector<uint8_t> data(70000);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  data[100] = data[101] = 0xFF;  // carries through the sums
  for (size_t size : {size_t{0}, size_t{1}, size_t{7}, size_t{8}, size_t{63}, size_t{64}, size_t{65}, size_t{1000},
                      data.size()}) {
    const std::vector<uint8_t> whole(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(size));
    for (size_t piece : {size_t{1}, size_t{3}, size_t{8}, size_t{61}, size_t{64}, size_t{4096}, size_t{100000}}) {
      SCOPED_TRACE(testing::Message() << "size " << size << ", pieces of " << piece);
      StreamChecksum sum;
      for (size_t at = 0; at < size; at += piece) sum.Update(whole.data() + at, std::min(piece, size - at));
      EXPECT_EQ(sum.Final(), Defined(whole));
    }
  }
}

}  // namespace
}  // namespace standin::sql
