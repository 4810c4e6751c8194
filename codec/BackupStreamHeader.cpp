/*
 * Reads and checks the header frame at the start of a backup stream. BackupStreamHeaderLength
 * checks the tag in the frame's head and takes the payload length it announces.
 * ParseBackupStreamHeader then requires the whole frame, verifies BackupFrameChecksum against the
 * eight bytes after the payload, and splits the payload into key and value fields; each "file"
 * value is parsed again as a field list of its own. ReadBackupStreamHeader reads the head and then
 * the rest from a TAKBFile, parses them, and rewinds the file. BackupFrameChecksum is also used by
 * the trailer check in BackupStreamEnd.cpp.
 */
#include "codec/BackupStreamHeader.h"

#include <algorithm>
#include <cstring>

#include "codec/AKBFile.h"
#include "codec/Errors.h"

namespace codec {
namespace {

constexpr std::uint32_t kHeaderTag = 0x48424B41;  // "AKBH"
constexpr std::size_t kFrameCheck = 8;
constexpr const char* kNoHeaderFrame = "the backup data does not start with a backup set header";
constexpr const char* kHeaderChecksum = "the backup set header does not match its checksum";
constexpr const char* kHeaderFieldCut = "a field of the backup set header runs past its end";

// Little-endian load of 1 to 8 bytes; for example, bytes 01 02 with bytes = 2 give 0x0201.
std::uint64_t LoadLE(const std::uint8_t* p, int bytes) {
  std::uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
  return v;
}

// Fields of Payload (u32 length + key, u32 length + value) into Out; false when one is cut.
bool ParseFields(const std::uint8_t* Payload, std::size_t Size, TStreamFields& Out) {
  // Each step checks the room left before it moves on, so at never passes Size and Size - at
  // cannot wrap. An empty payload gives no fields and true.
  std::size_t at = 0;
  const auto text = [&](std::string& out) {
    if (Size - at < 4) return false;
    const std::uint64_t length = LoadLE(Payload + at, 4);
    at += 4;
    if (Size - at < length) return false;
    out.assign(reinterpret_cast<const char*>(Payload + at), length);
    at += length;
    return true;
  };
  while (at < Size) {
    std::string key, value;
    // A key with no value after it counts as a cut field, so the whole parse fails.
    if (!text(key) || !text(value)) return false;
    Out.emplace_back(std::move(key), std::move(value));
  }
  return true;
}

}  // namespace

std::string TBackupStreamHeader::Value(const std::string& Key) const {
  for (const auto& [key, value] : Fields)
    if (key == Key) return value;
  return {};
}

std::uint64_t BackupFrameChecksum(const std::uint8_t* Payload, std::size_t Size) {
  std::uint64_t a = 1, b = 0;
  // The payload is taken in 8-byte words, and the last partial word is padded with zeros.
  for (std::size_t at = 0; at < Size; at += 8) {
    std::uint8_t word[8] = {};
    std::memcpy(word, Payload + at, std::min<std::size_t>(8, Size - at));
    a += LoadLE(word, 8);
    b += a;
  }
  // Size is mixed in so that trailing zero bytes still change the result. For example, the payload
  // {1, 0, 0} gives a = 2 and b = 2, so the result is 2 ^ (2 << 32) ^ 3 = 0x200000001.
  return a ^ (b << 32 | b >> 32) ^ Size;
}

std::int64_t BackupStreamHeaderLength(const std::uint8_t* Head) {
  // The tag sits at offset 0 and the length at offset 8. Bytes 4 to 7 are not checked here.
  if (LoadLE(Head, 4) != kHeaderTag) return -1;
  const std::uint64_t length = LoadLE(Head + 8, 8);
  // The cap keeps a damaged length from making ReadBackupStreamHeader allocate a huge buffer.
  return length > kMostStreamHeaderPayload ? -1 : static_cast<std::int64_t>(length);
}

bool ParseBackupStreamHeader(const std::uint8_t* Frame, std::size_t Size, TBackupStreamHeader& Header,
                             std::string& Error) {
  const std::int64_t length = Size >= kStreamFrameHead ? BackupStreamHeaderLength(Frame) : -1;
  // The frame must be exactly head + payload + checksum long, so both extra and missing bytes
  // count as no header.
  if (length < 0 || Size != kStreamFrameHead + static_cast<std::size_t>(length) + kFrameCheck) {
    Error = kNoHeaderFrame;
    return false;
  }
  const std::uint8_t* payload = Frame + kStreamFrameHead;
  const auto size = static_cast<std::size_t>(length);
  if (BackupFrameChecksum(payload, size) != LoadLE(payload + size, 8)) {
    Error = kHeaderChecksum;
    return false;
  }
  TStreamFields fields;
  if (!ParseFields(payload, size, fields)) {
    Error = kHeaderFieldCut;
    return false;
  }
  TBackupStreamHeader header;
  // Every field other than "file" goes to Fields in stream order, and each "file" value becomes
  // one entry of Files.
  for (auto& [key, value] : fields) {
    if (key != "file") {
      header.Fields.emplace_back(std::move(key), std::move(value));
      continue;
    }
    TStreamFields file;
    if (!ParseFields(reinterpret_cast<const std::uint8_t*>(value.data()), value.size(), file)) {
      Error = kHeaderFieldCut;
      return false;
    }
    header.Files.push_back(std::move(file));
  }
  // Header is assigned only on success, so the caller's object stays untouched on any failure.
  Header = std::move(header);
  return true;
}

TBackupStreamHeader ReadBackupStreamHeader(TAKBFile& File, std::int64_t* FrameSize) {
  std::vector<std::uint8_t> frame(kStreamFrameHead);
  const auto head = static_cast<std::int64_t>(frame.size());
  // A short read at any step leaves a frame whose size cannot match its announced length: it is
  // either the bare head or emptied to 0 bytes. Such a frame ends in the no-header error from
  // ParseBackupStreamHeader.
  if (File.Read(frame.data(), head) == head) {
    const std::int64_t length = BackupStreamHeaderLength(frame.data());
    if (length >= 0) {
      const auto rest = length + static_cast<std::int64_t>(kFrameCheck);
      frame.resize(frame.size() + static_cast<std::size_t>(rest));
      if (File.Read(frame.data() + kStreamFrameHead, rest) != rest) frame.resize(0);
    }
  }
  TBackupStreamHeader header;
  std::string error;
  if (!ParseBackupStreamHeader(frame.data(), frame.size(), header, error)) throw ENotABackup(error);
  // The rewind comes only after a successful parse, because a failure throws before it.
  File.Rewind();
  if (FrameSize) *FrameSize = static_cast<std::int64_t>(frame.size());
  return header;
}

}  // namespace codec
