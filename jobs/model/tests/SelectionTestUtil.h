/*
 * Test helpers that fill a file-group list from plain group specs and render a list back as one
 * text. A test builds groups with AddGroups and compares two lists by comparing their Describe
 * texts.
 */
#pragma once
// Building and describing file-group lists in job model tests.
#include "jobs/model/DatabaseSelection.h"

#include <string>
#include <utility>
#include <vector>

struct GroupSpec {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // logical, physical
};

inline void AddGroups(jobs::TFileGroupList& list, const std::vector<GroupSpec>& groups) {
  for (const GroupSpec& spec : groups) {
    jobs::TFileGroupInfo* group = list.Add();
    group->Name = spec.name;
    for (const auto& [logical, physical] : spec.files) {
      jobs::TDatabaseFileInfo* file = group->Files.Add();
      file->LogicalName = logical;
      file->PhysicalName = physical;
      // Each file also carries the name of the group it was added to.
      file->FileGroupName = spec.name;
    }
  }
}

// "G[a=/x,b=/y];H[]": compares lists by content.
inline std::string Describe(const jobs::TFileGroupList& list) {
  std::string text;
  for (const auto& group : list) {
    if (!text.empty()) text += ";";
    text += group->Name + "[";
    bool first = true;
    for (const auto& file : group->Files) {
      // The comma goes before every file except the first, so files a and b give "a=/x,b=/y".
      text += (first ? "" : ",") + file->LogicalName + "=" + file->PhysicalName;
      first = false;
    }
    text += "]";
  }
  return text;
}
