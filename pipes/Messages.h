#pragma once
// Every text the command pipes show to a caller, in one place.

namespace pipes::messages {

inline constexpr const char* kPipeExistsAlready = "Requested PIPE exists already.";
inline constexpr const char* kCouldNotCreatePipe = "Could not create PIPE.";
inline constexpr const char* kPipeDoesNotExist = "PIPE does not exist.";
inline constexpr const char* kPipeServerNotTrusted = "PIPE is served by an account that may not serve it.";
inline constexpr const char* kTextTooLong = "PIPE message too long.";
inline constexpr const char* kSenderTooLong = "PIPE sender name too long.";
inline constexpr const char* kCodeOutOfRange = "PIPE message code out of range.";

}  // namespace pipes::messages
