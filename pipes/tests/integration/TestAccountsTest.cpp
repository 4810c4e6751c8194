// The test accounts are the suite's only while a test process uses them: added by the first
// that needs one, kept while any other still uses it, removed by the last; an account that
// was there before the suite stays.
#include <fcntl.h>
#include <pwd.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kAccount = "arkwell-accttest";

bool Exists() { return ::getpwnam(kAccount) != nullptr; }

// AccountHolder running with a pipe as its standard input; ends when that pipe closes.
class THolder {
 public:
  THolder() {
    int in[2], out[2];
    // Close on exec: a later holder must not keep this one's input open.
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    FPid = ::fork();
    if (FPid == 0) {
      ::dup2(in[0], 0);
      ::dup2(out[1], 1);
      for (int fd : {in[0], in[1], out[0], out[1]}) ::close(fd);
      ::execl(ACCOUNT_HOLDER, ACCOUNT_HOLDER, kAccount, static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(in[0]);
    ::close(out[1]);
    FIn = in[1];
    FOut = out[0];
  }
  ~THolder() { End(); }
  // True once it says it holds the account.
  bool Held() {
    char said[5] = {};
    return ::read(FOut, said, 4) == 4 && std::string(said) == "held";
  }
  // Lets it end and waits for it; its exit code.
  int End() {
    if (FPid <= 0) return -1;
    ::close(FIn);
    ::close(FOut);
    int status = 0;
    ::waitpid(FPid, &status, 0);
    FPid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t FPid = -1;
  int FIn = -1, FOut = -1;
};

TEST(TestAccounts, TheLastProcessThatUsesAnAddedAccountRemovesItAndAnAccountOfTheMachineStays) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to add accounts";
  ::signal(SIGPIPE, SIG_IGN);
  ASSERT_FALSE(Exists()) << kAccount << " is on the machine already";
  {
    THolder first, second;
    ASSERT_TRUE(first.Held());
    ASSERT_TRUE(second.Held());
    EXPECT_TRUE(Exists());
    EXPECT_EQ(first.End(), 0);
    EXPECT_TRUE(Exists()) << "removed while another process used it";
    EXPECT_EQ(second.End(), 0);
    EXPECT_FALSE(Exists()) << "left on the machine";
  }
  ASSERT_EQ(std::system((std::string("useradd --system --no-create-home ") + kAccount).c_str()), 0);
  {
    THolder holder;
    ASSERT_TRUE(holder.Held());
    EXPECT_EQ(holder.End(), 0);
  }
  EXPECT_TRUE(Exists()) << "an account the suite did not add was removed";
  EXPECT_EQ(std::system((std::string("userdel ") + kAccount).c_str()), 0);
}

}  // namespace
