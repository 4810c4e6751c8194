#pragma once
// The program version, set once in CMake and compiled in (stands in for the version resource).
#include <string>

namespace platform {

// "major.minor.patch", for example "0.1.0".
const std::string& ProgramVersion();

}  // namespace platform
