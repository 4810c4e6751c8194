#pragma once
// A shared library loaded at run time (dlopen) and the addresses of its exports (dlsym).
// The library stays loaded while the object lives and is unloaded by its destructor, so
// an export's address must not be used after that.
//
// One object belongs to one thread at a time; separate objects may load the same library.
// Errors: SharedLibraryError with the loader's reason.
#include <stdexcept>
#include <string>

namespace platform {

class SharedLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class SharedLibrary {
 public:
  // Loads FileName: a bare name is searched on the loader's standard path, a name with a
  // "/" is taken as a path. Throws SharedLibraryError when it cannot be loaded.
  explicit SharedLibrary(const std::string& FileName);
  ~SharedLibrary();
  SharedLibrary(const SharedLibrary&) = delete;
  SharedLibrary& operator=(const SharedLibrary&) = delete;

  // The address of export Name, or nullptr when the library has none.
  void* Find(const std::string& Name) const;

 private:
  void* handle_ = nullptr;
};

}  // namespace platform
