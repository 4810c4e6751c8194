/*
 * Runs a protection object and its chain over a memory buffer, a stream, a file or a formatted
 * string. Every entry point brackets the work with BeginCoding and EndCoding, which pass down the
 * chain, and still calls EndCoding when coding raises. Code fixes the order of the layers:
 * backward runs this object before its chain, and every other action runs the chain first. So with
 * A chained to B, forward gives A(B(x)) and backward undoes A before B.
 */
#include "codec/Protection.h"

#include <fstream>
#include <istream>
#include <strings.h>
#include <vector>

#include "codec/CipherUtil.h"
#include "codec/Errors.h"
#include "codec/Messages.h"
#include "codec/StringFormat.h"

namespace codec {

void TProtection::BeginCoding(TProtectionAction Action) {
  if (FChain) FChain->BeginCoding(Action);
}

void TProtection::EndCoding(TProtectionAction Action) {
  if (FChain) FChain->EndCoding(Action);
}

void TProtection::ProcessPiece(std::uint8_t*, std::int64_t, TProtectionAction) {}

void TProtection::Code(std::uint8_t* Buffer, std::int64_t Size, TProtectionAction Action) {
  if (Action == actBackward) {
    ProcessPiece(Buffer, Size, Action);
    if (FChain) FChain->Code(Buffer, Size, Action);
  } else {
    if (FChain) FChain->Code(Buffer, Size, Action);
    ProcessPiece(Buffer, Size, Action);
  }
}

std::int64_t TProtection::ProcessBuffer(std::uint8_t* Buffer, std::int64_t Size, TProtectionAction Action) {
  BeginCoding(Action);
  try {
    Code(Buffer, Size, Action);
  } catch (...) {
    EndCoding(Action);
    throw;
  }
  EndCoding(Action);
  return Size;
}

void TProtection::ProcessStream(std::iostream& Source, std::iostream* Dest, std::int64_t Size,
                                TProtectionAction Action) {
  std::iostream& dest = Dest ? *Dest : Source;
  std::int64_t readPos = 0;
  std::int64_t writePos = 0;
  if (Size < 0) {
    // The size is measured by seeking to the end, and coding then restarts at position 0; a given
    // size instead starts at the current read position.
    Source.seekg(0, std::ios::end);
    Size = Source.tellg();
    Source.seekg(0);
  } else {
    readPos = Source.tellg();
  }
  // When Dest is null or is Source, reads and writes share one position, so each coded piece goes
  // back over the bytes it came from.
  writePos = (&dest == &Source) ? readPos : static_cast<std::int64_t>(dest.tellp());
  BeginCoding(Action);
  try {
    NotifyProgress(this, 0, Size);
    std::vector<std::uint8_t> piece(4096);
    std::int64_t done = 0;
    while (done < Size) {
      const auto want = static_cast<std::streamsize>(std::min<std::int64_t>(4096, Size - done));
      // A seek comes before every read and every write, which keeps the two positions apart when
      // source and destination are the same stream.
      Source.seekg(readPos);
      Source.read(reinterpret_cast<char*>(piece.data()), want);
      const std::streamsize got = Source.gcount();
      // A short last read sets eof and fail, and clearing them lets the next seek work. A read of
      // nothing ends the loop, so a stream shorter than Size codes only what it has.
      Source.clear();
      if (got <= 0) break;
      readPos += got;
      Code(piece.data(), got, Action);
      if (Action != actCalculate) {
        dest.seekp(writePos);
        dest.write(reinterpret_cast<const char*>(piece.data()), got);
        writePos += got;
      }
      done += got;
      NotifyProgress(this, done, Size);
    }
    dest.flush();
  } catch (...) {
    // Progress 0 of 0 marks the end, both on success and on error.
    NotifyProgress(this, 0, 0);
    EndCoding(Action);
    throw;
  }
  NotifyProgress(this, 0, 0);
  EndCoding(Action);
}

void TProtection::ProcessFile(const std::string& SourceName, const std::string& DestName,
                              TProtectionAction Action) {
  // Names are compared without case. A distinct destination, or a blank one for action 3, gets a
  // separate stream; otherwise the source file is opened for reading and writing and coded in
  // place.
  const bool differ = strcasecmp(SourceName.c_str(), DestName.c_str()) != 0;
  const bool blankDest = DestName.find_first_not_of(" \t") == std::string::npos;
  if (differ && (!blankDest || Action == actCalculate)) {
    std::fstream source(SourceName, std::ios::in | std::ios::binary);
    if (!source) throw Exception("Cannot open file " + SourceName);
    if (Action == actCalculate) {
      ProcessStream(source, nullptr, -1, Action);
      return;
    }
    // Opened for both reading and writing, and truncated, so ProcessStream can seek its put
    // position freely.
    std::fstream dest(DestName, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    if (!dest) throw Exception("Cannot create file " + DestName);
    ProcessStream(source, &dest, -1, Action);
    return;
  }
  std::fstream file(SourceName, std::ios::in | std::ios::out | std::ios::binary);
  if (!file) throw Exception("Cannot open file " + SourceName);
  ProcessStream(file, nullptr, -1, Action);
}

std::string TProtection::ProcessString(const std::string& Text, TProtectionAction Action, int FormatId) {
  if (Text.empty()) return {};
  std::string data = Action == actBackward ? DecodeFromFormat(Text.data(), static_cast<int>(Text.size()), FormatId)
                                           : Text;
  ProcessBuffer(reinterpret_cast<std::uint8_t*>(data.data()), static_cast<std::int64_t>(data.size()), Action);
  if (Action == actBackward) return data;
  return EncodeToFormat(data.data(), static_cast<int>(data.size()), FormatId);
}

void TProtection::SetChain(std::shared_ptr<TProtection> Chain) {
  // Walks the new chain to its end. Meeting this object would make Code recurse without end, so it
  // raises before FChain changes.
  for (const TProtection* p = Chain.get(); p != nullptr; p = p->FChain.get()) {
    if (p == this) throw EProtection(msg::kCircular);
  }
  FChain = std::move(Chain);
}

}  // namespace codec
