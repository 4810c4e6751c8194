// The writer of restored database files on real files: whatever the pieces, the file holds
// exactly the bytes given, its length is theirs (not the padded length of the unbuffered
// blocks), and a device that refuses the data fails the restore with the system's reason.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <vector>

#include "standin/sql/backup/BackupMedia.h"
#include "standin/sql/backup/RestoredFile.h"

namespace standin::sql {
namespace {

namespace fs = std::filesystem;

class RestoredFileTest : public ::testing::Test {
 protected:
  RestoredFileTest() {
    dir_ = fs::temp_directory_path() / ("akb-restored-" + std::to_string(std::random_device{}()));
    fs::create_directories(dir_);
  }
  ~RestoredFileTest() override { fs::remove_all(dir_); }

  static std::vector<uint8_t> Read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  fs::path dir_;
};

TEST_F(RestoredFileTest, HoldsExactlyTheBytesGivenWhateverThePieces) {
  constexpr size_t kBlock = 4u << 20;  // the writer's block: sizes around it cross its edges
  std::mt19937_64 random(11);
  std::vector<uint8_t> data(2 * kBlock + 12345);
  for (uint8_t& byte : data) byte = static_cast<uint8_t>(random());
  for (size_t size : {size_t{0}, size_t{1}, size_t{4095}, size_t{4096}, kBlock, kBlock + 1, data.size()}) {
    for (size_t piece : {size_t{1000}, size_t{65536}, size_t{1} << 20, kBlock + 7}) {
      if (piece == 1000 && size > kBlock + 1) continue;  // small pieces over a short file are enough
      SCOPED_TRACE(testing::Message() << "size " << size << ", pieces of " << piece);
      const fs::path path = dir_ / "data.mdf";
      {
        RestoredFile file(path.string(), "device");
        for (size_t at = 0; at < size; at += piece) file.Append(data.data() + at, std::min(piece, size - at));
        file.Finish();
      }
      const std::vector<uint8_t> written = Read(path);
      ASSERT_EQ(written.size(), size);
      EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
    }
  }
}

TEST_F(RestoredFileTest, ReplacesAnEarlierFileOfTheName) {
  const fs::path path = dir_ / "data.mdf";
  std::ofstream(path) << std::string(10000, 'x');
  RestoredFile file(path.string(), "device");
  file.Append(reinterpret_cast<const uint8_t*>("new"), 3);
  file.Finish();
  EXPECT_EQ(Read(path), (std::vector<uint8_t>{'n', 'e', 'w'}));
}

TEST_F(RestoredFileTest, ADeviceWithoutRoomFailsTheRestoreWithTheSystemsReason) {
  // /dev/full takes the open and refuses every write
  std::vector<uint8_t> data(9u << 20, 7);
  try {
    RestoredFile file("/dev/full", "DEVICE-NAME");
    file.Append(data.data(), data.size());
    file.Finish();
    FAIL() << "the data was taken";
  } catch (const MediaError& error) {
    EXPECT_EQ(error.number, 3271);
    EXPECT_NE(std::string(error.what()).find("DEVICE-NAME"), std::string::npos) << error.what();
    EXPECT_NE(std::string(error.what()).find(std::strerror(ENOSPC)), std::string::npos) << error.what();
  }
}

TEST_F(RestoredFileTest, AFolderThatCannotHoldTheFileNamesIt) {
  const std::string path = (dir_ / "missing" / "data.mdf").string();
  try {
    RestoredFile file(path, "device");
    FAIL() << "the file was created";
  } catch (const MediaError& error) {
    EXPECT_NE(std::string(error.what()).find(path), std::string::npos) << error.what();
  }
}

}  // namespace
}  // namespace standin::sql
