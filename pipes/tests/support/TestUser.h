#pragma once
// Unprivileged local accounts for tests that act as another user (they need root).
#include <grp.h>
#include <pwd.h>
#include <sys/wait.h>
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

// An account made for one test and removed at its end (one that was there before is left
// as it was), in the group Group (made when missing and always left: other tests may use it
// at the same moment). Other tests may be changing the account files meanwhile, which the
// tools refuse while another holds their lock: each step is tried a few times.
class ScopedTestAccount {
 public:
  ScopedTestAccount(std::string Name, std::string Group) : FName(std::move(Name)), FGroup(std::move(Group)) {
    const std::string addGroup = "groupadd --system " + FGroup + " 2>/dev/null";
    for (int attempt = 0; attempt < 5 && !::getgrnam(FGroup.c_str()); ++attempt)
      if (std::system(addGroup.c_str()) != 0) ::usleep(200000);
    FMade = !::getpwnam(FName.c_str());
    const std::string add = "useradd --system --no-create-home --shell /usr/sbin/nologin -G " + FGroup + " " + FName +
                            " 2>/dev/null";
    for (int attempt = 0; attempt < 5 && FMade && !::getpwnam(FName.c_str()); ++attempt)
      if (std::system(add.c_str()) != 0) ::usleep(200000);
    if (const struct passwd* user = ::getpwnam(FName.c_str())) {
      FUid = user->pw_uid;
      FGid = user->pw_gid;
    }
    if (const struct group* group = ::getgrnam(FGroup.c_str())) FGroupId = group->gr_gid;
  }
  ~ScopedTestAccount() {
    const std::string remove = "userdel " + FName + " 2>/dev/null";
    for (int attempt = 0; attempt < 5 && FMade && ::getpwnam(FName.c_str()); ++attempt)
      if (std::system(remove.c_str()) != 0) ::usleep(200000);
  }
  ScopedTestAccount(const ScopedTestAccount&) = delete;
  ScopedTestAccount& operator=(const ScopedTestAccount&) = delete;

  bool Ready() const { return FUid != 0 && FGroupId != 0; }
  uid_t Uid() const { return FUid; }

  // Runs Body (returning a std::string) in a child process of this account, with Group as
  // its one supplementary group; returns that text, or a text starting "failed: ".
  template <typename F>
  std::string Run(F Body) const {
    int report[2];
    if (::pipe(report) != 0) return "failed: no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
      ::close(report[0]);
      std::string text = "failed: no user switch";
      if (::setgroups(1, &FGroupId) == 0 && ::setgid(FGid) == 0 && ::setuid(FUid) == 0) {
        try {
          text = Body();
        } catch (const std::exception& error) {
          text = std::string("failed: ") + error.what();
        }
      }
      for (size_t sent = 0; sent < text.size();) {
        const ssize_t n = ::write(report[1], text.data() + sent, text.size() - sent);
        if (n <= 0) break;
        sent += static_cast<size_t>(n);
      }
      ::_exit(0);
    }
    ::close(report[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return "failed: " + text;
    return text;
  }

 private:
  std::string FName;
  std::string FGroup;
  bool FMade = false;
  uid_t FUid = 0;
  gid_t FGid = 0;
  gid_t FGroupId = 0;
};

}  // namespace pipes::test_support
