#pragma once
// The user's terminal, for programs run from a shell: whether a standard stream is one,
// its width, and a line typed with or without echo (an answer, a password). Any thread;
// one prompt at a time.
#include <optional>
#include <string>

namespace platform {

// True when the descriptor (0 input, 1 output, 2 errors) is a terminal.
bool IsTerminal(int Descriptor);

// Writes Prompt to the controlling terminal and reads one line from it with echo off; the
// echo is restored before it returns. nullopt when the process has no terminal or the
// input ended before a line did.
std::optional<std::string> ReadHiddenLine(const std::string& Prompt);
// The same with echo on (an answer to a question).
std::optional<std::string> ReadTerminalLine(const std::string& Prompt);

// The width in columns of the terminal on Descriptor; 0 when it is none or says none.
int TerminalColumns(int Descriptor);

}  // namespace platform
