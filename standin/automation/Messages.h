#pragma once
// Texts and codes the automation layer reports, as the system's peers word them.
#include <cstdint>

namespace standin::automation::messages {

using HResult = int32_t;
constexpr HResult Code(uint32_t bits) { return static_cast<HResult>(bits); }

inline constexpr HResult kOk = 0;
inline constexpr HResult kInvalidClassString = Code(0x800401F3);
inline constexpr const char* kInvalidClassStringText = "Invalid class string";
inline constexpr HResult kUnknownName = Code(0x80020006);
inline constexpr const char* kUnknownNameText = "Unknown name.";
inline constexpr HResult kBadParamCount = Code(0x8002000E);
inline constexpr const char* kBadParamCountText = "Invalid number of parameters.";
inline constexpr HResult kInvalidHandle = Code(0x80070006);
inline constexpr const char* kInvalidHandleText = "The handle is invalid.";

// ADODB.Stream errors (facility 0x0A, the ADO error number in the low word).
inline constexpr HResult kAdoInvalidArgument = Code(0x800A0BB9);  // 3001
inline constexpr const char* kAdoInvalidArgumentText =
    "Arguments are of the wrong type, are out of acceptable range, or are in conflict with one another.";
inline constexpr HResult kAdoWriteFile = Code(0x800A0BBC);  // 3004
inline constexpr const char* kAdoWriteFileText = "Write to file failed.";
inline constexpr HResult kAdoIllegalOperation = Code(0x800A0C93);  // 3219
inline constexpr const char* kAdoIllegalOperationText = "Operation is not allowed in this context.";
inline constexpr HResult kAdoObjectClosed = Code(0x800A0E78);  // 3704
inline constexpr const char* kAdoObjectClosedText = "Operation is not allowed when the object is closed.";
inline constexpr HResult kAdoObjectOpen = Code(0x800A0E79);  // 3705
inline constexpr const char* kAdoObjectOpenText = "Operation is not allowed when the object is open.";

inline constexpr const char* kStreamSource = "ADODB.Stream";
inline constexpr const char* kAutomationSource = "ODSOLE Extended Procedure";

// xp_cmdshell's one column.
inline constexpr const char* kCmdShellColumn = "output";

}  // namespace standin::automation::messages
