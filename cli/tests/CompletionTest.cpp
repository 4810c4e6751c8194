// The bash completion of arkwell as bash runs it: registered for the command (complete -p),
// and what _arkwell offers (through compgen) for a line typed so far, with the program
// itself on PATH for the names of a server list.
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "jobs/util/tests/TempFolder.h"

namespace {

std::string Quoted(const std::string& Text) {
  std::string out = "'";
  for (const char c : Text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// What bash prints for Script after the completion script is read, the program's folder
// first on PATH and the console's own settings in Home.
std::string Bash(const std::string& Script, const std::string& Home) {
  const std::string folder = std::filesystem::path(ARKWELL_CLI_PROGRAM).parent_path().string();
  const std::string command = "env HOME=" + Quoted(Home) + " XDG_CONFIG_HOME=" + Quoted(Home) + " PATH=" +
                              Quoted(folder + ":/usr/bin:/bin") + " bash --norc --noprofile -c " +
                              Quoted("source " + Quoted(ARKWELL_COMPLETION_SCRIPT) + "\n" + Script) + " 2>&1";
  std::string out;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (!pipe) return out;
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) out.append(buffer, n);
  ::pclose(pipe);
  return out;
}

// The words _arkwell offers for Words, the last being the word being completed.
std::set<std::string> Offered(const std::vector<std::string>& Words, const std::string& Home) {
  std::string words;
  for (const std::string& word : Words) words += " " + Quoted(word);
  const std::string out =
      Bash("COMP_WORDS=(" + words + "); COMP_CWORD=" + std::to_string(Words.size() - 1) +
               "; COMPREPLY=(); _arkwell; printf '%s\\n' \"${COMPREPLY[@]}\"",
           Home);
  std::set<std::string> offered;
  for (std::size_t at = 0; at < out.size();) {
    const std::size_t end = out.find('\n', at);
    if (end > at) offered.insert(out.substr(at, end - at));
    at = end == std::string::npos ? out.size() : end + 1;
  }
  offered.erase("");
  return offered;
}

TEST(Completion, IsRegisteredForTheCommandAndOffersWhatEachPlaceTakes) {
  TempFolder home;
  EXPECT_EQ(Bash("complete -p arkwell", home.path()), "complete -o filenames -F _arkwell arkwell\n");

  const std::string list = home / "servers.xml";
  ASSERT_EQ(std::system((Quoted(ARKWELL_CLI_PROGRAM) + " servers add 127.0.0.1,1 --alias demo --servers-file " +
                         Quoted(list) + " >/dev/null")
                            .c_str()),
            0);
  const struct {
    std::vector<std::string> Words;
    std::set<std::string> Offered;  // among what is offered
    std::set<std::string> NotOffered;
  } cases[] = {
      {{"arkwell", "backup", "demo", "--encrypt", ""}, {}, {"mandatory", "strict"}},
      {{"arkwell", "servers", "add", "host", "--encrypt", ""}, {"mandatory", "strict"}, {}},
      {{"arkwell", "servers", "list", "--"}, {"--servers-file", "--json"}, {}},
      {{"arkwell", "servers", "remove", "demo", "--"}, {"--servers-file"}, {}},
      {{"arkwell", "servers", ""}, {"list", "add", "remove", "trust", "install"}, {}},
      {{"arkwell", "servers", "--servers-file", list, ""}, {"list", "install"}, {}},
      {{"arkwell", "servers", "--servers-file", list, "install", ""}, {"demo"}, {}},
      {{"arkwell", "servers", "install", "demo", "--"},
       {"--servers-file", "--service-account", "--agent-login", "--agent-password-file", "--windows-authentication"},
       {}},
      {{"arkwell", "jobs", "start", "--servers-file", list, "--"}, {"--servers-file"}, {}},
  };
  for (const auto& c : cases) {
    const std::set<std::string> offered = Offered(c.Words, home.path());
    std::string line;
    for (const std::string& word : c.Words) line += word + " ";
    for (const std::string& word : c.Offered) EXPECT_TRUE(offered.count(word)) << line << "lacks " << word;
    for (const std::string& word : c.NotOffered) EXPECT_FALSE(offered.count(word)) << line << "offers " << word;
  }
}

}  // namespace
