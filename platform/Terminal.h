#pragma once
// The user's terminal, for programs run from a shell: whether a standard stream is one,
// and a line typed without echo (a password). Any thread; one prompt at a time.
#include <optional>
#include <string>

namespace platform {

// True when the descriptor (0 input, 1 output, 2 errors) is a terminal.
bool IsTerminal(int Descriptor);

// Writes Prompt to the controlling terminal and reads one line from it with echo off; the
// echo is restored before it returns. nullopt when the process has no terminal or the
// input ended before a line did.
std::optional<std::string> ReadHiddenLine(const std::string& Prompt);

}  // namespace platform
