#pragma once
// Exception classes of the codec. `Exception` is the general class that carries a
// message; the others name where an error arose so that callers may tell them apart.
#include <stdexcept>
#include <string>

namespace codec {

class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// Cipher library
class EProtection : public Exception { using Exception::Exception; };
class EStringFormat : public EProtection { using EProtection::EProtection; };
class ECipherException : public EProtection {
 public:
  ECipherException(int errorCode, const std::string& message) : EProtection(message), ErrorCode(errorCode) {}
  int ErrorCode;
};

// Compression libraries
class EZlibError : public Exception { using Exception::Exception; };
class ECompressionError : public EZlibError { using EZlibError::EZlibError; };
class EDecompressionError : public EZlibError { using EZlibError::EZlibError; };
class EBZip2Error : public Exception { using Exception::Exception; };
class EBZCompressionError : public EBZip2Error { using EBZip2Error::EBZip2Error; };
class EBZDecompressionError : public EBZip2Error { using EBZip2Error::EBZip2Error; };
class EZstdError : public Exception { using Exception::Exception; };

// Plain data that does not start with a backup set header (BackupStreamHeader.h): no backup.
// Its text is the cause alone; the reader names the file.
class ENotABackup : public Exception { using Exception::Exception; };

// Formats a message with one printf argument (%s or %d).
std::string FormatMessage(const char* format, const std::string& arg);
std::string FormatMessage(const char* format, int arg);

}  // namespace codec
