// A tiny service for the launcher tests: writes "<pid> <arguments...>" to the file named by
// its first argument, then waits. SIGTERM ends it unless the second argument is "ignore-term".
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  if (argc > 2 && std::strcmp(argv[2], "ignore-term") == 0) ::signal(SIGTERM, SIG_IGN);
  const std::string temp = std::string(argv[1]) + ".tmp";
  FILE* out = std::fopen(temp.c_str(), "w");
  if (!out) return 1;
  std::fprintf(out, "%d", static_cast<int>(::getpid()));
  for (int i = 2; i < argc; ++i) std::fprintf(out, " %s", argv[i]);
  std::fclose(out);
  std::rename(temp.c_str(), argv[1]);
  for (;;) ::pause();
}
