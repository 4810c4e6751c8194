// A caller of another account for the reply pipe's access rule: switches to the user id
// of argument 2 (when it is not its own) and sends one text reply to the pipe of
// argument 1. Exit code 0: acknowledged; 1: not acknowledged; 2: the send failed.
#include <unistd.h>

#include <exception>
#include <string>

#include "pipes/Communication.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const uid_t uid = static_cast<uid_t>(std::stoul(argv[2]));
  if (uid != ::geteuid() && (::setgid(uid) != 0 || ::setuid(uid) != 0)) return 2;
  try {
    pipes::TCommunication endpoint;
    endpoint.SetPipeName("CL{00000000-0000-0000-0000-000000000000}");
    return endpoint.Send(argv[1], pipes::mkText, 0, "forged reply") ? 0 : 1;
  } catch (const std::exception&) {
    return 2;
  }
}
