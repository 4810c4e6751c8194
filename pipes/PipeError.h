#pragma once
// The exception of the pipe layer: its message is one of the texts of Messages.h.
#include <stdexcept>

namespace pipes {

class EPipeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace pipes
