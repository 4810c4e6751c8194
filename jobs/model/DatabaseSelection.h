#pragma once
// Which databases a job works on and, for a filegroup backup, which filegroups and files
// of each take part; and the partial-backup clause that carries such a selection.
//
// Every list owns its items; pointers returned by Add and Items stay valid until the
// list is cleared or destroyed. Not thread-safe: one owner uses a selection at a time.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace jobs {

// An owning list of items with their defaults; Assign makes a deep copy.
template <typename Item>
class TOwningList {
 public:
  TOwningList() = default;
  TOwningList(const TOwningList& other) { Assign(other); }
  TOwningList& operator=(const TOwningList& other) {
    if (this != &other) Assign(other);
    return *this;
  }

  Item* Add() { return items_.emplace_back(std::make_unique<Item>()).get(); }
  void Clear() { items_.clear(); }
  int Count() const { return static_cast<int>(items_.size()); }
  Item* Items(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
  void Assign(const TOwningList& source) {
    if (this == &source) return;
    Clear();
    for (const auto& item : source.items_) Add()->Assign(*item);
  }

  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

 private:
  std::vector<std::unique_ptr<Item>> items_;
};

// One database file (also a file of a backup's file list, or a restore's move target).
struct TDatabaseFileInfo {
  std::string FileType;       // file type letter of a backup's file list
  std::string LogicalName;
  std::string PhysicalName;   // for a move target: the new path
  std::string FileGroupName;
  bool Selected = true;

  void Assign(const TDatabaseFileInfo& source) { *this = source; }
};
using TDatabaseFileList = TOwningList<TDatabaseFileInfo>;

struct TFileGroupInfo {
  std::string Name;
  int GroupID = 0;
  bool IsDefault = false;
  bool Selected = true;  // counts only for a group without files
  TDatabaseFileList Files;

  void Assign(const TFileGroupInfo& source) { *this = source; }
  // 0 nothing, 1 all, 2 some of the group is selected.
  int SelectionState() const;
};
using TFileGroupList = TOwningList<TFileGroupInfo>;

struct TDBOptionInfo {
  std::string DatabaseName;
  bool Selected = false;
  std::string FileSelection;  // the partial-backup clause, as the job document stores it
  TFileGroupList FileGroups;

  void Assign(const TDBOptionInfo& source) { *this = source; }
  // 0 when no group is (partly) selected or there are none, 1 when all are fully, else 2.
  int SelectionState() const;
  // The partial-backup clause of the current flags: FILEGROUP="g" for a fully selected
  // group, else FILE="f" for each selected file, comma-separated; empty: nothing selected.
  std::string SelectionToText() const;
  // Sets the flags from a clause; an empty text changes nothing, unknown names are ignored.
  void TextToSelection(std::string_view text);
};

class TDBOptionList : public TOwningList<TDBOptionInfo> {
 public:
  // The first item whose DatabaseName equals name exactly (case-sensitive), else nullptr.
  TDBOptionInfo* Find(std::string_view name) const;
};

}  // namespace jobs
