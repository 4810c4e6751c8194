#pragma once
// Unprivileged local accounts and groups for tests that act as another user (they need
// root), added when a test needs them and removed again when no test process needs them
// any longer: nothing the suite added stays on the machine.
//
// Test processes run side by side and share the accounts by name. Each process that uses
// one holds a shared lock on a file of its own for that name (in a root-only folder,
// /run/arkwell-test-accounts) until it ends; at its end it removes the account only when
// it can take that lock alone, and only when the suite added the account (a marker beside
// the lock says so: an account that was there before the suite is left alone). A process
// that begins while another removes the account waits for the removal, then adds it anew.
// A process that dies leaves the removal to the last one after it.
//
// Any thread; the removal runs at the exit of the process that called (not in a child it
// forked).
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

namespace pipes::test_support {

inline constexpr const char* kTestUser = "arkwell-pipetest";

class TestAccounts {
 public:
  static TestAccounts& Instance() {
    static TestAccounts accounts;
    return accounts;
  }

  // The account Name, added when missing; nullptr when it cannot be added (not root).
  const struct passwd* EnsureUser(const std::string& Name) {
    Ensure(Name, true);
    return ::getpwnam(Name.c_str());
  }
  // The group Name, added when missing; nullptr when it cannot be added.
  const struct group* EnsureGroup(const std::string& Name) {
    Ensure(Name, false);
    return ::getgrnam(Name.c_str());
  }

  ~TestAccounts() {
    if (::getpid() != FOwner) return;  // a forked child that returned: the parent still uses them
    for (auto held = FHeld.rbegin(); held != FHeld.rend(); ++held) {
      if (::flock(held->Lock, LOCK_EX | LOCK_NB) == 0 && ::access(Marker(*held).c_str(), F_OK) == 0) {
        // userdel refuses while a process of the account runs: the test's last ones may
        // still be ending.
        const std::string remove = std::string(held->User ? "userdel " : "groupdel ") + held->Name + " 2>/dev/null";
        for (int attempt = 0; attempt < 50 && Exists(*held); ++attempt)
          if (std::system(remove.c_str()) != 0) ::usleep(100000);
        if (!Exists(*held)) ::unlink(Marker(*held).c_str());
      }
      ::close(held->Lock);
    }
  }

 private:
  struct Held {
    std::string Name;
    bool User;
    int Lock;
  };
  static constexpr const char* kFolder = "/run/arkwell-test-accounts";

  TestAccounts() : FOwner(::getpid()) {}

  static std::string Base(const std::string& Name, bool User) {
    return std::string(kFolder) + (User ? "/user-" : "/group-") + Name;
  }
  static std::string Marker(const Held& H) { return Base(H.Name, H.User) + ".added"; }
  static bool Exists(const std::string& Name, bool User) {
    return User ? ::getpwnam(Name.c_str()) != nullptr : ::getgrnam(Name.c_str()) != nullptr;
  }
  static bool Exists(const Held& H) { return Exists(H.Name, H.User); }

  // The folder of the locks, root's alone; false when it is not (then nothing is tracked).
  static bool LockFolder() {
    ::mkdir(kFolder, 0700);
    struct stat st;
    return ::lstat(kFolder, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == 0 && (st.st_mode & 077) == 0;
  }

  void Ensure(const std::string& Name, bool User) {
    std::lock_guard hold(FLock);
    for (const Held& held : FHeld)
      if (held.Name == Name && held.User == User) return;
    const int lock = LockFolder() ? ::open((Base(Name, User) + ".lock").c_str(),
                                           O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600)
                                  : -1;
    if (lock >= 0) ::flock(lock, LOCK_SH);  // waits while the last user removes it
    // Other processes may be adding the same one at this moment: what counts is that it
    // exists afterwards.
    const bool before = Exists(Name, User);
    const std::string add = User ? "useradd --system --no-create-home --shell /usr/sbin/nologin " + Name + " 2>/dev/null"
                                 : "groupadd --system " + Name + " 2>/dev/null";
    for (int attempt = 0; attempt < 5 && !Exists(Name, User); ++attempt)
      if (std::system(add.c_str()) != 0) ::usleep(200000);
    if (lock < 0) return;
    const Held held{Name, User, lock};
    if (!before && Exists(Name, User)) ::close(::open(Marker(held).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600));
    FHeld.push_back(held);
  }

  const pid_t FOwner;
  std::mutex FLock;
  std::vector<Held> FHeld;
};

// The account Name for a test, added when missing, removed when the suite is done with it.
inline const struct passwd* EnsureTestAccount(const std::string& Name) { return TestAccounts::Instance().EnsureUser(Name); }
inline const struct group* EnsureTestGroup(const std::string& Name) { return TestAccounts::Instance().EnsureGroup(Name); }

// The suite's own test account, kTestUser.
inline const struct passwd* EnsureTestUser() { return EnsureTestAccount(kTestUser); }

// An account made for one test and removed at its end (one that was there before is left
// as it was), in the group Group (made when missing and removed with the suite's other
// accounts: other tests may use it at the same moment). Other tests may be changing the
// account files meanwhile, which the tools refuse while another holds their lock: each step
// is tried a few times.
class ScopedTestAccount {
 public:
  ScopedTestAccount(std::string Name, std::string Group) : FName(std::move(Name)), FGroup(std::move(Group)) {
    EnsureTestGroup(FGroup);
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
