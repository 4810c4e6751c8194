#pragma once
// SEAM: the database, file-group and file selections are owned by the SQL client layer
// and had not landed when the job model was written. These value types carry only the
// fields the job model reads and writes; once the client's TDBOptionList and
// TFileGroupList are on main, the aliases below switch to them and this file goes.
#include <string>
#include <vector>

namespace jobs::selection_seam {

struct TDatabaseFileInfo {
  std::string FileType;
  std::string LogicalName;
  std::string PhysicalName;
  std::string FileGroupName;
  bool Selected = true;
  bool operator==(const TDatabaseFileInfo&) const = default;
};

struct TFileGroupInfo {
  std::string Name;
  int GroupID = 0;
  bool IsDefault = false;
  bool Selected = true;
  std::vector<TDatabaseFileInfo> Files;
  bool operator==(const TFileGroupInfo&) const = default;
};

struct TDBOptionInfo {
  std::string DatabaseName;
  bool Selected = false;
  std::string FileSelection;
  std::vector<TFileGroupInfo> FileGroups;
  bool operator==(const TDBOptionInfo&) const = default;
};

}  // namespace jobs::selection_seam

namespace jobs {

// Deep-copying lists of the job model, in list order.
using TJobFileGroupList = std::vector<selection_seam::TFileGroupInfo>;
using TJobDatabaseList = std::vector<selection_seam::TDBOptionInfo>;

}  // namespace jobs
