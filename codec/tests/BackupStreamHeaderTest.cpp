// The backup set's header frame read from the first plain bytes of a backup: its fields and
// database files, and the frames that are refused (another tag, a checksum that does not
// match, a length that is not the frame's, fields that run past their payload).
#include "codec/BackupStreamHeader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace codec {
namespace {

using TBytes = std::vector<std::uint8_t>;

void PutLE(TBytes& Out, std::uint64_t Value, int Bytes) {
  for (int i = 0; i < Bytes; ++i) Out.push_back(static_cast<std::uint8_t>(Value >> (8 * i)));
}

std::string Fields(const TStreamFields& Fields) {
  TBytes out;
  for (const auto& [key, value] : Fields)
    for (const std::string* text : {&key, &value}) {
      PutLE(out, text->size(), 4);
      out.insert(out.end(), text->begin(), text->end());
    }
  return {out.begin(), out.end()};
}

TBytes Frame(const std::string& Payload, std::uint32_t Tag = 0x48424B41) {
  TBytes frame;
  PutLE(frame, Tag, 4);
  PutLE(frame, 1, 4);
  PutLE(frame, Payload.size(), 8);
  frame.insert(frame.end(), Payload.begin(), Payload.end());
  PutLE(frame, BackupFrameChecksum(reinterpret_cast<const std::uint8_t*>(Payload.data()), Payload.size()), 8);
  return frame;
}

const std::string kFile = Fields({{"fileid", "1"}, {"logical", "Sales"}, {"groupid", "1"}, {"size", "8192"}});
const std::string kPayload = Fields({{"type", "D"}, {"database", "Sales"}, {"file", kFile}, {"file", kFile}});

TEST(BackupStreamHeader, AFrameGivesItsFieldsAndOneEntryPerDatabaseFile) {
  const TBytes frame = Frame(kPayload);
  ASSERT_EQ(BackupStreamHeaderLength(frame.data()), static_cast<std::int64_t>(kPayload.size()));
  TBackupStreamHeader header;
  std::string error;
  ASSERT_TRUE(ParseBackupStreamHeader(frame.data(), frame.size(), header, error)) << error;
  EXPECT_EQ(header.Value("database"), "Sales");
  EXPECT_EQ(header.Value("file"), "");
  ASSERT_EQ(header.Files.size(), 2u);
  EXPECT_EQ(header.Files[1], (TStreamFields{{"fileid", "1"}, {"logical", "Sales"}, {"groupid", "1"}, {"size", "8192"}}));
}

TEST(BackupStreamHeader, DamagedFramesAreRefusedWithTheirCause) {
  TBytes flipped = Frame(kPayload);
  flipped[20] ^= 1;
  TBytes cutKey = Frame(kPayload.substr(0, 6));
  TBytes cutFile = Frame(Fields({{"file", kFile.substr(0, kFile.size() - 2)}}));
  const TBytes whole = Frame(kPayload);
  const struct {
    const char* Name;
    TBytes Bytes;
    const char* Cause;
  } cases[] = {
      {"trailer tag", Frame(kPayload, 0x54424B41), "does not start with a backup set header"},
      {"flipped payload byte", flipped, "does not match its checksum"},
      {"frame cut", TBytes(whole.begin(), whole.end() - 1), "does not start with a backup set header"},
      {"key cut", cutKey, "runs past its end"},
      {"file entry cut", cutFile, "runs past its end"},
  };
  for (const auto& c : cases) {
    TBackupStreamHeader header;
    std::string error;
    EXPECT_FALSE(ParseBackupStreamHeader(c.Bytes.data(), c.Bytes.size(), header, error)) << c.Name;
    EXPECT_NE(error.find(c.Cause), std::string::npos) << c.Name << ": " << error;
  }
}

TEST(BackupStreamHeader, AnAnnouncedLengthBeyondTheLimitIsNoHeader) {
  TBytes head;
  PutLE(head, 0x48424B41, 4);
  PutLE(head, 1, 4);
  PutLE(head, kMostStreamHeaderPayload + 1, 8);
  EXPECT_EQ(BackupStreamHeaderLength(head.data()), -1);
}

}  // namespace
}  // namespace codec
