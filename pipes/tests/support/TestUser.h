#pragma once
// An unprivileged local account for tests that act as another user (they need root).
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace pipes::test_support {

inline constexpr const char* kTestUser = "arkwell-pipetest";

// Other tests may be adding the same user at the same moment: what counts is that it
// exists afterwards.
inline const struct passwd* EnsureTestUser() {
  const std::string add = std::string("useradd --system --no-create-home --shell /usr/sbin/nologin ") +
                          kTestUser + " 2>/dev/null";
  for (int attempt = 0; attempt < 5 && !::getpwnam(kTestUser); ++attempt) {
    if (std::system(add.c_str()) != 0) ::usleep(200000);
  }
  return ::getpwnam(kTestUser);
}

}  // namespace pipes::test_support
