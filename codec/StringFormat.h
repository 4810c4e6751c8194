#pragma once
// Text encodings of binary data: copy (1), HEX (16), HEXL (1016), MIME64 (4196, the
// default, id -1), UU (21845) and XX (22616). The classes are stateless and registered
// once; lookups are safe on any thread. Invalid input raises EStringFormat.
#include <string>

namespace codec {

class TStringFormat {
 public:
  virtual ~TStringFormat() = default;
  virtual std::string Decode(const std::string& Text) const;   // text to bytes
  virtual std::string Encode(const std::string& Data) const;   // bytes to text
  virtual std::string DisplayName() const { return "copy Input to Output"; }
  virtual int FormatId() const { return 1; }
  // FromText: every character must be in the alphabet (UU/XX also check line lengths).
  virtual bool IsValidInput(const std::string& Data, bool FromText) const;
  // Coding characters followed by the separators that decoding skips.
  virtual std::string Alphabet() const { return {}; }
};

class TStringFormat_HEX : public TStringFormat {
 public:
  std::string Decode(const std::string& Text) const override;
  std::string Encode(const std::string& Data) const override;
  std::string DisplayName() const override { return "Hexadecimal"; }
  int FormatId() const override { return 16; }
  bool IsValidInput(const std::string& Data, bool FromText) const override;
  std::string Alphabet() const override;
};

class TStringFormat_HEXL : public TStringFormat_HEX {
 public:
  std::string DisplayName() const override { return "Hexadecimal lowercase"; }
  int FormatId() const override { return 1016; }
  std::string Alphabet() const override;
};

class TStringFormat_MIME64 : public TStringFormat_HEX {
 public:
  std::string Decode(const std::string& Text) const override;
  std::string Encode(const std::string& Data) const override;
  std::string DisplayName() const override { return "MIME Base 64"; }
  int FormatId() const override { return 4196; }
  std::string Alphabet() const override;
};

class TStringFormat_UU : public TStringFormat {
 public:
  std::string Decode(const std::string& Text) const override;
  std::string Encode(const std::string& Data) const override;
  std::string DisplayName() const override { return "UU Coding"; }
  int FormatId() const override { return 21845; }
  bool IsValidInput(const std::string& Data, bool FromText) const override;
  std::string Alphabet() const override;
};

class TStringFormat_XX : public TStringFormat_UU {
 public:
  std::string DisplayName() const override { return "XX Coding"; }
  int FormatId() const override { return 22616; }
  std::string Alphabet() const override;
};

inline constexpr int kDefaultStringFormat = 4196;

// REQUIRES: Id registered (else EStringFormat "String Format "<id>" not exists.");
// -1 means the default.
const TStringFormat& FindStringFormat(int Id);
// Length < 0: up to the first zero byte. No data or Id 0: empty result.
std::string EncodeToFormat(const char* Data, int Length, int Id);
std::string DecodeFromFormat(const char* Text, int Length, int Id);

}  // namespace codec
