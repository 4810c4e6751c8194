#pragma once
// The record of every pipe transfer, both ways: a 12-byte header and up to 8096
// characters of text. Layout on the wire: FORMAT.md. Plain data; no allocation.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace pipes {

enum TPipeRecordKind : uint8_t {
  pkStop = 0,  // a stop request: never acknowledged or handed on, and it ends nothing
               // (a server is stopped only by its own process)
  pkData = 1,  // a message, or an acknowledgement
};

inline constexpr int PipeRecordSize = 8108;  // a whole record, each read, each buffer
inline constexpr int PipeHeaderSize = 12;
inline constexpr int PipeDataSize = PipeRecordSize - PipeHeaderSize;  // 8096

// With this text a server acknowledges every data record; the same in every process.
inline constexpr std::string_view PipeAckToken = "ARKWELL-PIPE-ACK-4F1C8E2A9B7D3605";
static_assert(PipeAckToken.size() == 33);

struct TPipeRecord {
  int32_t Size = 0;        // bytes in use (DataLength + 12); after a read: the bytes read
  uint8_t Kind = pkData;   // a TPipeRecordKind
  uint8_t Reserved[3] = {};
  int32_t DataLength = 0;  // characters of Data in use
  char Data[PipeDataSize] = {};
};

// Rec.Size := Rec.DataLength + 12.
void UpdateRecordSize(TPipeRecord& rec);

// A data record carrying `text`. REQUIRES: text.size() <= PipeDataSize.
void FillDataRecord(TPipeRecord& rec, std::string_view text);

// The acknowledgement: kind pkData, DataLength 8096, Data the token then zero bytes.
const TPipeRecord& AckRecord();
// Its wire form, encoded once.
const std::array<uint8_t, PipeRecordSize>& AckRecordBytes();

// Writes the first `count` bytes of the record's wire form into `out`.
// REQUIRES: 0 <= count <= PipeRecordSize.
void EncodeRecord(const TPipeRecord& rec, size_t count, uint8_t* out);

// Fills `rec` from `count` bytes read (count <= PipeRecordSize); Size := count. Header
// fields not covered by the bytes read are 0, and so is every byte of Data beyond them.
void DecodeRecord(const uint8_t* bytes, size_t count, TPipeRecord& rec);

// The text of a record: Data up to its first zero byte, never more than DataLength
// characters (a negative DataLength counting as 0) nor more than the Size - 12 bytes
// that were actually there.
std::string RecordText(const TPipeRecord& rec);

// What a record carries behind its text: the bytes after the text's terminating zero, within
// the same limits; empty when there are none.
std::string RecordTrailer(const TPipeRecord& rec);

}  // namespace pipes
