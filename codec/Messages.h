#pragma once
// Every message text of the codec, in one place. Texts are the system's own and are
// used exactly as they stand (peers and users see them).

namespace codec::msg {

// Backup file
inline constexpr const char* kCannotWrite = "Cannot write to file ";
inline constexpr const char* kFile = "File ";
inline constexpr const char* kNotAkb = " is not AKB file or has invalid header.";
inline constexpr const char* kCannotDecrypt = "Cannot decrypt file ";
inline constexpr const char* kSpecifyPassword = ". Please specify password.";
inline constexpr const char* kInvalidPasswordSuffix = ". Invalid password.";
inline constexpr const char* kCannotRead = "Cannot read buffer from file ";
inline constexpr const char* kEndsEarly = " ends before the end of its backup data: the file is incomplete.";
inline constexpr const char* kCompressionError = "Compression error.";
inline constexpr const char* kDecompressionError = "Decompression error.";
inline constexpr const char* kLevelOutOfRange = "Compression level out of range.";
// after kFile and the quoted name
inline constexpr const char* kUnknownModeFmt = " uses compression mode %d, which this version cannot read.";

// Password probe
inline constexpr const char* kFileNotFound = "Can't found file.";
inline constexpr const char* kNoPassword = "No password specified.";
inline constexpr const char* kInvalidPassword = "Invalid password.";

// Zlib, bzip2 and zstd wrappers
inline constexpr const char* kZlibError = "error";
inline constexpr const char* kBZip2ErrorFmt = "error %d";
inline constexpr const char* kBZip2InternalFmt = "Compression Error %d";
inline constexpr const char* kZstdErrorFmt = "zstd error: %s";

// Cipher library
inline constexpr const char* kCircular = "Circular Protection detected, Protection Object is invalid.";
inline constexpr const char* kFormatNotExists1 = "String Format ";
inline constexpr const char* kFormatNotExists2 = " not exists.";
inline constexpr const char* kFormatInvalidInputFmt = "Input is not an valid %s Format.";
inline constexpr const char* kFormatCannotConvertFmt = "Input can not be convert to %s Format.";
inline constexpr const char* kKeyLengthInvalid = "Length from Encryptionkey is invalid.";
inline constexpr const char* kKeySizeFmt = "Keysize for %s must be to %d-%d bytes";
inline constexpr const char* kNotInitializedFmt = "%s is not initialized call Init() or InitKey() before.";

}  // namespace codec::msg
