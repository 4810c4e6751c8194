#pragma once
// The texts of a table reply that cannot be read.

namespace reply::msg {

inline constexpr const char* kReplyNotXml = "The reply is not an XML document: ";
inline constexpr const char* kReplyNoStructure = "The reply has no Structure element";
inline constexpr const char* kReplyNoData = "The reply has no Data element";
inline constexpr const char* kReplyNotInteger = "The reply holds a value that is not an integer in column ";

}  // namespace reply::msg
