#pragma once
// The hex payload codec: any bytes packed into text that survives T-SQL string literals and
// XML unchanged. The bytes are compressed as one zlib stream (RFC 1950) at level 9 and every
// compressed byte is written as two upper-case hex digits. The empty input gives the hex of
// an empty zlib stream ("78DA030000000001"), never an empty text.
//
// Pure functions, callable from any thread. Every failure (text that is not hex, data that is
// not a whole zlib stream, a stream that cannot be read or written) throws PayloadError with
// a readable text, and nothing is written to the destination then.
#include <iosfwd>
#include <stdexcept>
#include <string>

namespace jobs {

class PayloadError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Size of the pieces fed to and read from the zlib layer; it does not show in the output.
inline constexpr std::size_t PayloadBlockSize = 16534;

// Compresses all of `source` (from position 0) into `dest` at the current write position.
void CompressStream(std::istream& source, std::ostream& dest);
// Expands the zlib stream read from `source` (from its current position) and appends it to
// `dest`; then `dest` is positioned at 0 for reading and writing.
void DecompressStream(std::istream& source, std::iostream& dest);

std::string StreamToCompressedHex(std::istream& source);
// Pairs of characters become bytes (a trailing odd character is ignored; upper or lower
// case digits are accepted); the expanded bytes go to `dest`, which is then positioned at 0.
void CompressedHexToStream(const std::string& hex, std::iostream& dest);

// The same for the bytes of an 8-bit string.
std::string StringToCompressedHex(const std::string& bytes);
std::string CompressedHexToString(const std::string& hex);

}  // namespace jobs
