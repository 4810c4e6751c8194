#include "platform/SharedLibrary.h"

#include <dlfcn.h>

#include "platform/Messages.h"

namespace platform {

SharedLibrary::SharedLibrary(const std::string& FileName) {
  // Local symbols: two loaded libraries never bind to each other's exports.
  handle_ = ::dlopen(FileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle_) {
    const char* reason = ::dlerror();
    throw SharedLibraryError(std::string(msg::kLibraryNotLoaded) + FileName + (reason ? std::string(": ") + reason : ""));
  }
}

SharedLibrary::~SharedLibrary() { ::dlclose(handle_); }

void* SharedLibrary::Find(const std::string& Name) const { return ::dlsym(handle_, Name.c_str()); }

}  // namespace platform
