/*
 * Holds the texts that the jobs helpers put into thrown errors and status results, as constants in
 * jobs::msg. Texts ending in ": " or a space are prefixes: the caller appends the offending value,
 * as StrToFloatAnyDecimal does with kNotANumber and its input.
 */
#pragma once
// Texts of the jobs folder's errors and results, in one place.

namespace jobs::msg {

// Hex payload codec
inline constexpr const char* kPayloadNotHex = "payload is not hexadecimal text: character at position ";
// A prefix for a detail text; kPayloadTruncated repeats its wording with a fixed ending.
inline constexpr const char* kPayloadNotZlib = "payload is not a valid compressed stream: ";
inline constexpr const char* kPayloadTruncated = "payload is not a valid compressed stream: unexpected end of data";
inline constexpr const char* kPayloadStream = "payload stream cannot be read or written";

// System helpers
inline constexpr const char* kSmtpSuccessful = "Successful";
// Used when the platform gives no computer name; it is upper-cased like a real one.
inline constexpr const char* kComputerNameUnknown = "Unknown";
// Stands in a file name template for the server name ".".
inline constexpr const char* kLocalServer = "(local)";
inline constexpr const char* kNotANumber = "not a number: ";
inline constexpr const char* kShortWrite = "short write while copying to ";
inline constexpr const char* kNotADate = "not a date (yyyymmdd): ";
inline constexpr const char* kNotATime = "not a time of day (hhmmss): ";
inline constexpr const char* kSameFile = "source and target are the same file: ";
inline constexpr const char* kSmtpBadHost = "invalid mail server name: ";
inline constexpr const char* kSmtpNoRecipients = "no recipients";

// Progress figures: "12.30 MB of 27.10 MB", "4.10 MB/s", "0:04 left".
inline constexpr const char* kProgressOf = " of ";
inline constexpr const char* kProgressPerSecond = "/s";
inline constexpr const char* kProgressLeft = " left";

}  // namespace jobs::msg
