// The backup set's header frame read from the first plain bytes of a backup: its fields and
// database files, and the frames that are refused (another tag, a checksum that does not
// match, a length that is not the frame's, fields that run past their payload).
#include "codec/BackupStreamHeader.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "codec/AKBFile.h"
#include "codec/Errors.h"
#include "codec/tests/StreamFrame.h"

namespace codec {
namespace {

using TBytes = std::vector<std::uint8_t>;
using testing::StreamFrame;

// Builds a field string from key/value pairs in the order given; a nested entry such as a database
// file is itself such a string, used as the value of a "file" field.
std::string Fields(const TStreamFields& Fields) { return testing::StreamFieldBytes(Fields); }

// The default tag is the one the parser accepts; the first damaged case passes another tag to show
// that it is refused.
TBytes Frame(const std::string& Payload, std::uint32_t Tag = 0x48424B41) { return StreamFrame(Payload, Tag); }

const std::string kFile = Fields({{"fileid", "1"}, {"logical", "Sales"}, {"groupid", "1"}, {"size", "8192"}});
// The same file entry appears twice, so the header must keep duplicates as separate Files entries
// rather than merging them by key.
const std::string kPayload = Fields({{"type", "D"}, {"database", "Sales"}, {"file", kFile}, {"file", kFile}});

TEST(BackupStreamHeader, AFrameGivesItsFieldsAndOneEntryPerDatabaseFile) {
  const TBytes frame = Frame(kPayload);
  // The length is read from the frame's leading bytes alone and counts only the payload, not the
  // framing around it.
  ASSERT_EQ(BackupStreamHeaderLength(frame.data()), static_cast<std::int64_t>(kPayload.size()));
  TBackupStreamHeader header;
  std::string error;
  ASSERT_TRUE(ParseBackupStreamHeader(frame.data(), frame.size(), header, error)) << error;
  EXPECT_EQ(header.Value("database"), "Sales");
  // "file" fields go to Files instead of the plain values, so looking one up by key gives an empty
  // string.
  EXPECT_EQ(header.Value("file"), "");
  ASSERT_EQ(header.Files.size(), 2u);
  EXPECT_EQ(header.Files[1], (TStreamFields{{"fileid", "1"}, {"logical", "Sales"}, {"groupid", "1"}, {"size", "8192"}}));
}

TEST(BackupStreamHeader, DamagedFramesAreRefusedWithTheirCause) {
  TBytes flipped = Frame(kPayload);
  // Flipping the low bit of one byte keeps the frame's length, so the expected refusal is the
  // checksum mismatch.
  flipped[20] ^= 1;
  // Six bytes of payload are framed correctly but end inside the first field.
  TBytes cutKey = Frame(kPayload.substr(0, 6));
  // The outer frame and field are whole; only the nested file entry, two bytes short, runs past
  // its end.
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
  // Each case must fail and name its own cause, so a frame refused for some other reason still
  // fails the test.
  for (const auto& c : cases) {
    TBackupStreamHeader header;
    std::string error;
    EXPECT_FALSE(ParseBackupStreamHeader(c.Bytes.data(), c.Bytes.size(), header, error)) << c.Name;
    EXPECT_NE(error.find(c.Cause), std::string::npos) << c.Name << ": " << error;
  }
}

TEST(BackupStreamHeader, AnAnnouncedLengthBeyondTheLimitIsNoHeader) {
  TBytes head;
  testing::PutLE(head, 0x48424B41, 4);
  testing::PutLE(head, 1, 4);
  // Only the head is built, with no payload behind it: a length one past kMostStreamHeaderPayload
  // gives -1 from these bytes alone.
  testing::PutLE(head, kMostStreamHeaderPayload + 1, 8);
  EXPECT_EQ(BackupStreamHeaderLength(head.data()), -1);
}

// Every reader asks an open file for its header first: a backup's is given and the file is
// at its start again; other data, however it is chunked, is refused.
TEST(BackupStreamHeader, AnOpenFileGivesItsHeaderAndIsRewoundOrIsRefused) {
  // The process id keeps parallel runs from sharing one folder.
  const std::string folder = ::testing::TempDir() + "/stream_header_" + std::to_string(::getpid());
  std::filesystem::create_directories(folder);
  const TBytes frame = Frame(kPayload);
  const std::string backup(frame.begin(), frame.end());
  const struct {
    const char* Name;
    std::string Data;
    int Chunks;  // the data written in this many chunks
    bool Taken;
  } cases[] = {
      {"a backup", backup + "pages", 1, true},
      {"a backup in chunks of a byte", backup + "pages", static_cast<int>(backup.size()) + 5, true},
      {"other data", std::string(4000, 'x'), 1, false},
      {"other data in chunks of a byte", std::string(4000, 'x'), 4000, false},
      {"a header cut short", backup.substr(0, backup.size() - 1), 1, false},
      {"nothing", "", 0, false},
  };
  for (const auto& c : cases) {
    const std::string path = folder + "/file.akb";
    {
      // The writer lives in its own block, so it is destroyed before the reader opens the same
      // path.
      TAKBFile writer(path, kOpenCreate, -1, 0, "");
      // The step is the chunk count's ceiling share; for "nothing" the step is 1 and the loop
      // never runs, leaving an empty file.
      const std::size_t step = c.Chunks > 0 ? (c.Data.size() + c.Chunks - 1) / c.Chunks : 1;
      for (std::size_t at = 0; at < c.Data.size(); at += step) {
        writer.Write(c.Data.data() + at, static_cast<std::int64_t>(std::min(step, c.Data.size() - at)));
        writer.Flush();
      }
    }
    TAKBFile reader(path, kOpenReadShared, 0, 0, "");
    if (!c.Taken) {
      // A refused file skips the rewind check.
      EXPECT_THROW(ReadBackupStreamHeader(reader), ENotABackup) << c.Name;
      continue;
    }
    std::int64_t size = 0;
    EXPECT_EQ(ReadBackupStreamHeader(reader, &size).Value("database"), "Sales") << c.Name;
    // The size is the whole frame, framing included, not only the payload.
    EXPECT_EQ(size, static_cast<std::int64_t>(frame.size())) << c.Name;
    // One spare byte shows the file holds nothing past the data when the read returns exactly the
    // data's length.
    std::string again(c.Data.size() + 1, '\0');
    again.resize(static_cast<std::size_t>(reader.Read(again.data(), static_cast<std::int64_t>(again.size()))));
    EXPECT_EQ(again, c.Data) << c.Name << ": read from the start again";
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace codec
