#pragma once
// Where a program finds the files that come with it (its companions): always relative to
// its own program file, so that one tree works wherever it lies, under /usr, /opt/arkwell
// or a DESTDIR once installed, and in the build tree.
//
// The installed layout is the one the install rules make (GNUInstallDirs, compiled in):
// programs in the prefix's bin/, sbin/ or lib/arkwell/, the private programs and libraries
// in lib/arkwell/, the data in share/arkwell/. A program whose folder is none of those runs
// from no installed tree. A build tree is known by the CMakeCache.txt at its top.
//
// Pure but for testing whether files exist. Any thread.
#include <string>
#include <vector>

namespace platform {

// The folders of an installed tree that hold companions.
enum class InstalledFolder { PrivatePrograms, Data };

struct CompanionPlaces {
  std::string name;           // the file or folder looked for, e.g. "arkwellserver_setup"
  InstalledFolder installed;  // its folder in an installed tree
  std::string buildFolder;    // its folder in a build tree, from the top ("setup"); empty: none
};

struct CompanionSearch {
  std::string found;                  // the first place that holds it; empty when none does
  std::vector<std::string> searched;  // every place looked at, in order

  // The place found, else the last place looked at (the one that fits the tree the program
  // runs from best): what to name when the companion is missing.
  const std::string& Best() const { return found.empty() ? searched.back() : found; }
};

// Looks beside ProgramFile, then in the installed tree the program lies in, then in the
// build tree it runs from. REQUIRES: ProgramFile is an absolute path.
CompanionSearch FindCompanion(const CompanionPlaces& places, const std::string& programFile);

// The same for a program that lies in ProgramFolder.
CompanionSearch FindCompanionFromFolder(const CompanionPlaces& places, const std::string& programFolder);
// The same for the running program (/proc/self/exe).
CompanionSearch FindOwnCompanion(const CompanionPlaces& places);

// The prefix of the installed tree that holds ProgramFile; empty when none does.
std::string InstalledPrefixOf(const std::string& programFile);

}  // namespace platform
