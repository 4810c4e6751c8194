/*
 * Converts records to and from their wire form: a 12-byte header of little-endian Size at 0, Kind
 * at 4 with three reserved bytes behind it, little-endian DataLength at 8, then Data. Encoding and
 * decoding both take a byte count below a whole record, so a short read decodes with zeros for
 * what it lacks. RecordText and RecordTrailer bound what they read by DataLimit, and the
 * acknowledgement and its bytes are each built once, on first use.
 */
#include "pipes/PipeRecord.h"

#include <algorithm>
#include <cstring>

namespace pipes {
namespace {

constexpr size_t kSizeOffset = 0;
constexpr size_t kKindOffset = 4;
constexpr size_t kDataLengthOffset = 8;

// Least significant byte first whatever the host order: 0x01020304 becomes 04 03 02 01, and -1
// becomes four FF bytes.
void PutInt32(uint8_t* out, int32_t value) {
  const auto bits = static_cast<uint32_t>(value);
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(bits >> (8 * i));
}

int32_t GetInt32(const uint8_t* in) {
  uint32_t bits = 0;
  for (int i = 0; i < 4; ++i) bits |= static_cast<uint32_t>(in[i]) << (8 * i);
  return static_cast<int32_t>(bits);
}

TPipeRecord MakeAckRecord() {
  TPipeRecord ack;
  ack.Kind = pkData;
  // The full data size, so the token is followed by the zero bytes of Data and the acknowledgement
  // goes out whole, Size 8108.
  ack.DataLength = PipeDataSize;
  std::memcpy(ack.Data, PipeAckToken.data(), PipeAckToken.size());
  ack.Size = PipeRecordSize;
  return ack;
}

}  // namespace

void UpdateRecordSize(TPipeRecord& rec) { rec.Size = rec.DataLength + PipeHeaderSize; }

void FillDataRecord(TPipeRecord& rec, std::string_view text) {
  rec.Kind = pkData;
  rec.DataLength = static_cast<int32_t>(text.size());
  std::memcpy(rec.Data, text.data(), text.size());
  UpdateRecordSize(rec);
}

const TPipeRecord& AckRecord() {
  static const TPipeRecord ack = MakeAckRecord();
  return ack;
}

const std::array<uint8_t, PipeRecordSize>& AckRecordBytes() {
  static const std::array<uint8_t, PipeRecordSize> bytes = [] {
    std::array<uint8_t, PipeRecordSize> encoded;
    EncodeRecord(AckRecord(), encoded.size(), encoded.data());
    return encoded;
  }();
  return bytes;
}

void EncodeRecord(const TPipeRecord& rec, size_t count, uint8_t* out) {
  uint8_t header[PipeHeaderSize];
  PutInt32(header + kSizeOffset, rec.Size);
  header[kKindOffset] = rec.Kind;
  std::memcpy(header + kKindOffset + 1, rec.Reserved, sizeof rec.Reserved);
  PutInt32(header + kDataLengthOffset, rec.DataLength);
  // A count below 12 cuts the header itself: count 6 writes the Size, the Kind and one reserved
  // byte.
  std::memcpy(out, header, std::min<size_t>(count, PipeHeaderSize));
  if (count > PipeHeaderSize) std::memcpy(out + PipeHeaderSize, rec.Data, count - PipeHeaderSize);
}

void DecodeRecord(const uint8_t* bytes, size_t count, TPipeRecord& rec) {
  uint8_t header[PipeHeaderSize] = {};
  std::memcpy(header, bytes, std::min<size_t>(count, PipeHeaderSize));
  // Size becomes the bytes read, not the Size field the peer wrote, which this decoding never
  // reads.
  rec.Size = static_cast<int32_t>(count);
  rec.Kind = header[kKindOffset];
  std::memcpy(rec.Reserved, header + kKindOffset + 1, sizeof rec.Reserved);
  rec.DataLength = GetInt32(header + kDataLengthOffset);
  const size_t data = count > PipeHeaderSize ? count - PipeHeaderSize : 0;
  std::memcpy(rec.Data, bytes + PipeHeaderSize, data);
  // Zeroing the rest leaves no data of an earlier decode into the same record.
  std::memset(rec.Data + data, 0, PipeDataSize - data);
}

namespace {

// The characters of Data that count: at most DataLength, and no more than were read.
size_t DataLimit(const TPipeRecord& rec) {
  // E.g. Size 20 and DataLength 100 give 8; a DataLength of -3 gives 0.
  const int32_t present = std::max(0, rec.Size - PipeHeaderSize);
  return static_cast<size_t>(std::min({std::max(0, rec.DataLength), present, PipeDataSize}));
}

}  // namespace

std::string RecordText(const TPipeRecord& rec) {
  const size_t limit = DataLimit(rec);
  const char* end = static_cast<const char*>(std::memchr(rec.Data, 0, limit));
  return std::string(rec.Data, end ? static_cast<size_t>(end - rec.Data) : limit);
}

std::string RecordTrailer(const TPipeRecord& rec) {
  const size_t limit = DataLimit(rec);
  const char* end = static_cast<const char*>(std::memchr(rec.Data, 0, limit));
  if (!end) return std::string();
  // Data ab, a zero byte, cd with DataLength 5 and Size 17: the zero is at 2, the trailer starts
  // at 3 and is cd; a zero as the last counted byte gives start equal to limit, an empty trailer.
  const size_t start = static_cast<size_t>(end - rec.Data) + 1;
  return std::string(rec.Data + start, limit - start);
}

}  // namespace pipes
