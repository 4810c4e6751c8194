/*
 * Finds out whether a descriptor is a terminal and how wide it is, and reads one typed line with
 * or without echo. Both line readers share one routine. That routine opens /dev/tty itself, so the
 * prompt and the answer use the controlling terminal even when the standard streams are
 * redirected.
 */
#include "platform/Terminal.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace platform {

bool IsTerminal(int Descriptor) { return ::isatty(Descriptor) == 1; }

namespace {

std::optional<std::string> ReadLineFromTerminal(const std::string& Prompt, bool Hidden) {
  const int tty = ::open("/dev/tty", O_RDWR | O_CLOEXEC | O_NOCTTY);
  if (tty < 0) return std::nullopt;
  termios saved{};
  // Echo goes off only when the current settings could be read, so there is always a saved copy to
  // restore afterwards. ECHONL still shows the newline, so the cursor moves on after a hidden
  // answer.
  const bool echoOff = Hidden && ::tcgetattr(tty, &saved) == 0;
  if (echoOff) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  if (::write(tty, Prompt.data(), Prompt.size()) < 0) {
    // a prompt that cannot be shown still reads the line
  }
  std::string line;
  bool ended = false;
  // One byte per read, so no byte after the newline is taken from the terminal.
  for (char c; !ended;) {
    const ssize_t n = ::read(tty, &c, 1);
    if (n <= 0) break;
    if (c == '\n')
      ended = true;
    else
      line += c;
  }
  if (echoOff) ::tcsetattr(tty, TCSAFLUSH, &saved);
  ::close(tty);
  // When input ends or a read fails before a newline, any partial line is dropped. For example,
  // "abc" followed by end of input gives nullopt, not "abc".
  if (!ended) return std::nullopt;
  return line;
}

}  // namespace

std::optional<std::string> ReadHiddenLine(const std::string& Prompt) { return ReadLineFromTerminal(Prompt, true); }

std::optional<std::string> ReadTerminalLine(const std::string& Prompt) { return ReadLineFromTerminal(Prompt, false); }

int TerminalColumns(int Descriptor) {
  winsize size{};
  // A failed ioctl (not a terminal) gives 0. So does a terminal that reports zero columns.
  if (::ioctl(Descriptor, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

}  // namespace platform
