#pragma once
// Which extended procedure names are registered, and the shared library of each
// (sp_addextendedproc / sp_dropextendedproc). Names compare without regard to case and
// keep the spelling they were registered with, which is the exported function's name.
//
// Thread-safe. Save/Load keep the registry in a text file (README.md), written whole
// and renamed into place so a crash never leaves half a file.
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace standin::ods {

struct ExtendedProcEntry {
  std::string name;     // as registered: the function looked up in the library
  std::string library;  // as registered: a path, or a file name in the library folder
};

class ExtendedProcRegistry {
 public:
  enum class Result { Ok, AlreadyExists, NotFound, InvalidName };

  Result Add(const std::string& name, const std::string& library);
  Result Drop(const std::string& name);
  std::optional<ExtendedProcEntry> Find(const std::string& name) const;
  std::vector<ExtendedProcEntry> List() const;

  // Throw std::runtime_error with a readable text when the file cannot be used; a
  // missing file loads as an empty registry.
  void Save(const std::string& path) const;
  void Load(const std::string& path);

 private:
  mutable std::mutex mutex_;
  std::vector<ExtendedProcEntry> entries_;
};

}  // namespace standin::ods
