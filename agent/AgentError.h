#pragma once
// The error of an agent operation whose text becomes the command's error reply (code -1).
#include <stdexcept>

namespace agent {

class EAgentError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace agent
