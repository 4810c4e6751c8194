/*
 * Orders and copies restore file entries. Each entry gets a new GUID string as FID when it is
 * built and keeps it through Assign, so a copy never shares its source's id. The list owns its
 * entries, finds them by id and sorts them by backup date, then by LSN through CompareLSN.
 */
#include "jobs/model/RestoreFileInfo.h"

#include "platform/Guid.h"

#include <algorithm>

namespace jobs {

namespace {

bool IsDecimal(const std::string& Text) {
  return std::all_of(Text.begin(), Text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

int CompareLSN(const std::string& A, const std::string& B) {
  const bool aNumber = IsDecimal(A), bNumber = IsDecimal(B);
  // All-digit texts, the empty text included, sort before any other text; non-numeric texts
  // compare as plain strings.
  if (aNumber != bNumber) return aNumber ? -1 : 1;
  if (!aNumber) return A.compare(B) < 0 ? -1 : (A == B ? 0 : 1);
  const std::string a = A.substr(std::min(A.find_first_not_of('0'), A.size()));
  const std::string b = B.substr(std::min(B.find_first_not_of('0'), B.size()));
  // Leading zeros are stripped first, and all zeros leave an empty text. So "00123" against "45"
  // compares 3 digits with 2 and gives 1.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

TRestoreFileInfo::TRestoreFileInfo() : FID(platform::NewGuidString()) {}

void TRestoreFileInfo::Assign(const TRestoreFileInfo& Source) {
  if (this == &Source) return;
  // Keeps this entry's own id across the copy, and the copy always starts selected.
  const std::string id = FID;
  *this = Source;
  FID = id;
  FSelected = true;
}

bool TRestoreFileInfo::IsBefore(const TRestoreFileInfo& Other) const {
  if (FBackupDate != Other.FBackupDate) return FBackupDate < Other.FBackupDate;
  return CompareLSN(FLastLSN, Other.FLastLSN) < 0;
}

TRestoreFileInfo* TRestoreFileList::Add() {
  FItems.push_back(std::make_unique<TRestoreFileInfo>());
  return FItems.back().get();
}

void TRestoreFileList::Delete(int Index) {
  FItems.at(static_cast<size_t>(Index));  // throws std::out_of_range for a bad index
  FItems.erase(FItems.begin() + Index);
}

int TRestoreFileList::IndexOfID(const std::string& ID) const {
  // Searches from the end, so with duplicate ids the highest index is returned.
  for (int i = Count() - 1; i >= 0; --i) {
    if (FItems[static_cast<size_t>(i)]->FID == ID) return i;
  }
  return -1;
}

void TRestoreFileList::Assign(const TRestoreFileList& Source) {
  if (this == &Source) return;
  Clear();
  FDataFolder = Source.FDataFolder;
  for (const auto& file : Source.FItems) Add()->Assign(*file);
}

void TRestoreFileList::Sort() {
  std::stable_sort(FItems.begin(), FItems.end(),
                   [](const auto& A, const auto& B) { return A->IsBefore(*B); });
}

}  // namespace jobs
