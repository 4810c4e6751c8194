/*
 * Maps a database's filegroup and file selection flags to and from the partial-backup clause.
 * SelectionState rolls file flags up into a group state, and group states up into a database
 * state. SelectionToText uses the group state to choose between one FILEGROUP entry and separate
 * FILE entries. TextToSelection first clears every flag, then splits the clause at each
 * quote-comma and sets flags through SelectGroup or SelectFile.
 */
#include "jobs/model/DatabaseSelection.h"

#include <algorithm>

#include "platform/Text.h"

namespace jobs {
namespace {

using platform::SameText;

// Text from the 1-based character `position` on; empty when the text is shorter.
std::string_view FromCharacter(std::string_view text, size_t position) {
  return position - 1 < text.size() ? text.substr(position - 1) : std::string_view();
}

void SelectGroup(TFileGroupList& groups, std::string_view name) {
  for (const auto& group : groups) {
    if (!SameText(group->Name, name)) continue;
    // A group without files carries its own flag, and a group with files is selected through its
    // files. Every group whose name SameText matches is affected, not just the first.
    if (group->Files.Count() == 0) group->Selected = true;
    for (const auto& file : group->Files) file->Selected = true;
  }
}

void SelectFile(TFileGroupList& groups, std::string_view logicalName) {
  for (const auto& group : groups)
    for (const auto& file : group->Files)
      if (SameText(file->LogicalName, logicalName)) file->Selected = true;
}

}  // namespace

int TFileGroupInfo::SelectionState() const {
  if (Files.Count() == 0) return Selected ? 1 : 0;
  // Example: with 3 files, 2 selected gives 2, none gives 0 and all 3 give 1.
  const auto selected = std::count_if(Files.begin(), Files.end(), [](const auto& f) { return f->Selected; });
  if (selected == 0) return 0;
  return selected == Files.Count() ? 1 : 2;
}

int TDBOptionInfo::SelectionState() const {
  int full = 0, touched = 0;
  for (const auto& group : FileGroups) {
    const int state = group->SelectionState();
    if (state == 1) ++full;
    if (state != 0) ++touched;
  }
  // A database with no groups also gives 0 here.
  if (touched == 0) return 0;
  return full == FileGroups.Count() ? 1 : 2;
}

std::string TDBOptionInfo::SelectionToText() const {
  std::string text;
  for (const auto& group : FileGroups) {
    if (group->SelectionState() == 1) {
      text += "FILEGROUP=\"" + group->Name + "\",";
      continue;
    }
    for (const auto& file : group->Files)
      if (file->Selected) text += "FILE=\"" + file->LogicalName + "\",";
  }
  if (!text.empty()) text.pop_back();
  return text;
}

void TDBOptionInfo::TextToSelection(std::string_view clause) {
  if (clause.empty()) return;
  for (const auto& group : FileGroups) {
    group->Selected = false;
    for (const auto& file : group->Files) file->Selected = false;
  }
  // Each entry ends at a double quote followed by a comma; the appended comma closes the last.
  std::string text(clause);
  text += ',';
  while (!text.empty()) {
    const size_t end = text.find("\",");
    if (end == std::string::npos) break;
    const std::string entry = text.substr(0, end);
    // Example: the rest FILE="b", has its quote-comma at 7, so 9 - 9 = 0 characters remain and the
    // loop ends; a lone leftover comma is dropped too.
    text = text.size() - (end + 2) <= 1 ? std::string() : text.substr(end + 2);
    if (entry.compare(0, 9, "FILEGROUP") == 0) {
      // FILEGROUP=" is 11 characters, so the name starts at character 12; FILE=" is 6, hence 7
      // below. Any entry not starting with FILEGROUP is read as a FILE entry.
      SelectGroup(FileGroups, FromCharacter(entry, 12));
    } else {
      SelectFile(FileGroups, FromCharacter(entry, 7));
    }
  }
}

TDBOptionInfo* TDBOptionList::Find(std::string_view name) const {
  for (const auto& item : *this)
    if (item->DatabaseName == name) return item.get();
  return nullptr;
}

}  // namespace jobs
