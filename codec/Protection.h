#pragma once
// TProtection: the base of everything in the cipher library that transforms data piece
// by piece (ciphers and hashes), with an optional chained second protection object.
// One object is used by one thread at a time. Errors raise codec exceptions.
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

namespace codec {

enum TProtectionAction : std::uint8_t {
  actForward = 0,
  actBackward = 1,
  actHashReplace = 2,
  actCalculate = 3,
  actRandomized = 4,
};

class TProtection : public std::enable_shared_from_this<TProtection> {
 public:
  TProtection() = default;
  TProtection(const TProtection&) = delete;
  TProtection& operator=(const TProtection&) = delete;
  virtual ~TProtection() = default;

  virtual void BeginCoding(TProtectionAction Action);
  virtual void EndCoding(TProtectionAction Action);
  // Codes Size bytes of Buffer in place with this object only (no chain).
  virtual void ProcessPiece(std::uint8_t* Buffer, std::int64_t Size, TProtectionAction Action);
  // Codes Size bytes (negative: all of Source from position 0) in pieces of 4096 bytes;
  // Dest null means Source. Action 3 reads only.
  virtual void ProcessStream(std::iostream& Source, std::iostream* Dest, std::int64_t Size,
                             TProtectionAction Action);
  virtual void ProcessFile(const std::string& SourceName, const std::string& DestName,
                           TProtectionAction Action);
  // Action 1: Text is decoded from FormatId, coded, returned raw; others: coded, encoded.
  virtual std::string ProcessString(const std::string& Text, TProtectionAction Action, int FormatId);
  // Begin, code (chain included), end (also when coding raised); returns Size.
  virtual std::int64_t ProcessBuffer(std::uint8_t* Buffer, std::int64_t Size, TProtectionAction Action);

  // Codes with this object and its chain in the order the action asks for.
  void Code(std::uint8_t* Buffer, std::int64_t Size, TProtectionAction Action);

  // REQUIRES: Chain does not lead back to this object (else EProtection, old chain kept).
  void SetChain(std::shared_ptr<TProtection> Chain);
  const std::shared_ptr<TProtection>& Chain() const { return FChain; }

  bool CodesFor(TProtectionAction Action) const { return (FActions >> Action) & 1u; }
  void SetActions(std::uint8_t Flags) { FActions = Flags; }

 private:
  std::shared_ptr<TProtection> FChain;
  std::uint8_t FActions = 0x1F;  // actions 0 to 4
};

}  // namespace codec
