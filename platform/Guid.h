#pragma once
// GUID creation: identifiers of jobs, operations, servers, devices and reply pipes.
#include <string>

namespace platform {

// A new random GUID as text, upper case, in braces:
// "{3F2504E0-4F89-11D3-9A0C-0305E82C3301}" (38 characters). Thread-safe.
std::string NewGuidString();

// True when `text` has exactly the braced form NewGuidString returns (either case).
bool IsGuidString(const std::string& text);

}  // namespace platform
