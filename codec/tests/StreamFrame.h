#pragma once
// The backup set header frame that starts every backup's plain data, built as the server's
// stream lays it out (standin/sql/backup/BACKUP-FORMAT.md), for tests whose files must be
// taken for backups by their readers.
#include <cstdint>
#include <string>
#include <vector>

#include "codec/BackupStreamHeader.h"

namespace codec::testing {

inline void PutLE(std::vector<std::uint8_t>& Out, std::uint64_t Value, int Bytes) {
  for (int i = 0; i < Bytes; ++i) Out.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
}

// Key and value texts as a frame's payload holds them.
inline std::string StreamFieldBytes(const TStreamFields& Fields) {
  std::vector<std::uint8_t> out;
  for (const auto& [key, value] : Fields)
    for (const std::string* text : {&key, &value}) {
      PutLE(out, text->size(), 4);
      out.insert(out.end(), text->begin(), text->end());
    }
  return {out.begin(), out.end()};
}

// A frame of Payload with Tag (the header's own by default) and its checksum.
inline std::vector<std::uint8_t> StreamFrame(const std::string& Payload, std::uint32_t Tag = 0x48424B41) {
  std::vector<std::uint8_t> frame;
  PutLE(frame, Tag, 4);
  PutLE(frame, 1, 4);
  PutLE(frame, Payload.size(), 8);
  frame.insert(frame.end(), Payload.begin(), Payload.end());
  PutLE(frame, BackupFrameChecksum(reinterpret_cast<const std::uint8_t*>(Payload.data()), Payload.size()), 8);
  return frame;
}

// A full backup's header frame of the database Sales, as text, for plain data to start with.
inline std::string BackupStreamStart() {
  const std::vector<std::uint8_t> frame = StreamFrame(StreamFieldBytes({{"type", "D"}, {"database", "Sales"}}));
  return {frame.begin(), frame.end()};
}

}  // namespace codec::testing
