#pragma once
// Ctrl+C (and a termination request) for a command-line program that stops its own work:
// while a TStopRequests lives, SIGINT, SIGTERM and SIGHUP no longer end the process but are
// counted, and the program asks how many came and stops what runs the way it chooses. The
// dispositions before it are restored when it goes. One object at a time in a process;
// Count from any thread.
namespace platform {

class TStopRequests {
 public:
  TStopRequests();
  ~TStopRequests();
  TStopRequests(const TStopRequests&) = delete;
  TStopRequests& operator=(const TStopRequests&) = delete;

  // How many requests came since the object was made.
  int Count() const;
};

}  // namespace platform
