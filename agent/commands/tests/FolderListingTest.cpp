// The GetDir reply over real folders and the machine's mounts.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <set>

#include "agent/commands/FolderListing.h"
#include "agent/reply/TableReply.h"
#include "jobs/util/tests/TempFolder.h"

using namespace agent;

namespace {

// Writes Bytes copies of 'x', so the file size is known exactly.
void WriteFile(const std::string& Path, size_t Bytes) { std::ofstream(Path, std::ios::binary) << std::string(Bytes, 'x'); }

// name -> "dir" or the size text, read from the document itself.
std::map<std::string, std::string> Listing(const std::string& Folder, const std::string& Filter, bool FoldersOnly) {
  // Fails if GetDirectoryXml reports failure or the root is not FileList. Each record is mapped to
  // "dir" or to its size text. A record whose "file" is "1" must have a size child, and a folder
  // must not.
  pugi::xml_document xml;
  EXPECT_TRUE(GetDirectoryXml(Folder, Filter, FoldersOnly, xml));
  EXPECT_STREQ(xml.document_element().name(), "FileList");
  std::map<std::string, std::string> entries;
  for (pugi::xml_node record : xml.document_element().child("Data").children("Record")) {
    const bool file = std::string(record.child_value("file")) == "1";
    EXPECT_EQ(file, static_cast<bool>(record.child("size")));
    entries[record.child_value("subdirectory")] = file ? record.child_value("size") : "dir";
  }
  return entries;
}

class FolderListing : public ::testing::Test {
 protected:
  // Two subfolders and three files of 1023, 2048 and 5000 bytes. These straddle kilobyte
  // boundaries, to show how sizes are rounded.
  void SetUp() override {
    std::filesystem::create_directory(folder_ / "sub1");
    std::filesystem::create_directory(folder_ / "sub2");
    WriteFile(folder_ / "small.akb", 1023);
    WriteFile(folder_ / "two.bak", 2048);
    WriteFile(folder_ / "README", 5000);
  }
  TempFolder folder_;
};

}  // namespace

TEST_F(FolderListing, ListsFoldersAndFilesWithWholeKilobytes) {
  const std::string folder = folder_.path().string();
  // Sizes are whole kilobytes rounded down: 1023 bytes gives 0, 2048 gives 2, and 5000 gives 4,
  // since 5000/1024 is about 4.88.
  EXPECT_EQ(Listing(folder, "", false), (std::map<std::string, std::string>{
                                            {"sub1", "dir"}, {"sub2", "dir"}, {"small.akb", "0"}, {"two.bak", "2"}, {"README", "4"}}));
  // A trailing slash is accepted. The true flag lists only the folders.
  EXPECT_EQ(Listing(folder + "/", "", true), (std::map<std::string, std::string>{{"sub1", "dir"}, {"sub2", "dir"}}));
}

// The file's extension is looked up inside the filter text, ignoring case. ".akb" occurs in
// ".AKB", in ".akb.bak" and in "*.bak;*.akb", while ".txt" contains neither extension.
TEST_F(FolderListing, FilterIsSearchedForTheExtension) {
  const struct {
    const char* filter;
    std::set<std::string> files;
  } cases[] = {
      {".AKB", {"small.akb"}},
      {".akb.bak", {"small.akb", "two.bak"}},
      {"*.bak;*.akb", {"small.akb", "two.bak"}},
      {".txt", {}},
  };
  for (const auto& c : cases) {
    std::set<std::string> files;
    for (const auto& [name, size] : Listing(folder_.path().string(), c.filter, false))
      if (size != "dir") files.insert(name);
    EXPECT_EQ(files, c.files) << c.filter;  // README, without extension, passes no filter
  }
}

TEST_F(FolderListing, MissingFolderAndSpecialFilesGiveNoRecords) {
  // A missing folder still counts as success (Listing expects true) but gives no records.
  EXPECT_TRUE(Listing(folder_ / "missing", "", false).empty());
  TempFolder special;
  // A named pipe with a matching extension is not listed.
  ASSERT_EQ(::mkfifo((special / "queue.akb").c_str(), 0600), 0);
  EXPECT_TRUE(Listing(special.path().string(), "", false).empty());  // never opened, never listed
  pugi::xml_document xml;
  // Even with no records the reply carries its structure: three fields, with the first,
  // "subdirectory", declared 255 wide.
  GetDirectoryXml(folder_ / "missing", "", false, xml);
  const TReplyTable table = ReadTableReply(SaveTableReply(xml, TReplyLayout::Compact));
  ASSERT_EQ(table.Fields.size(), 3u);
  EXPECT_EQ(table.Fields[0].Name, "subdirectory");
  EXPECT_EQ(table.Fields[0].Size, 255);
}

TEST(DriveList, ListsMountedFileSystemsRootFirst) {
  pugi::xml_document xml;
  ASSERT_TRUE(GetDirectoryXml("", "", false, xml));
  const std::string text = SaveTableReply(xml, TReplyLayout::Compact);
  // The compact layout puts the whole reply on one line.
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const TReplyTable table = ReadTableReply(text);
  EXPECT_EQ(table.RootName, "DriveList");
  ASSERT_EQ(table.Fields.size(), 3u);
  EXPECT_EQ(table.Fields[0].Name, "name");
  EXPECT_EQ(table.Fields[1].Name, "free");
  ASSERT_FALSE(table.Records.empty());
  EXPECT_EQ(std::get<std::string>(table.Records[0][0]), "/");
  for (const auto& record : table.Records) {
    // "/proc" is never listed. Every mount has a non-negative free value and 3 in the third
    // column.
    EXPECT_NE(std::get<std::string>(record[0]), "/proc");
    EXPECT_GE(std::get<std::int32_t>(record[1]), 0);
    EXPECT_EQ(std::get<std::int32_t>(record[2]), 3);
  }
  EXPECT_GT(GetDiskFreeBytes("/"), 0);
  // An unknown mount path gives 0 free bytes.
  EXPECT_EQ(GetDiskFreeBytes("/no/such/mount"), 0);
}
