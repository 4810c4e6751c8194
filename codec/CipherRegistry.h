#pragma once
// The registry of cipher classes: entries "Name=Description" in insertion order, each
// with its class. Filled at start-up (TCipher_Rijndael is registered on first use) and
// read afterwards; not guarded for concurrent writers.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec/Cipher.h"

namespace codec {

struct TCipherClass {
  std::string ClassName;  // e.g. "TCipher_Rijndael"
  std::function<std::unique_ptr<TCipher>()> Create;
};

struct TCipherEntry {
  std::string Text;  // Name=Description
  TCipherClass Class;
};

// False for a class without a factory. An empty Name becomes the class name without
// its leading "T" and everything up to and including the first "_". A class already
// listed has its entry replaced.
bool AddCipherClass(const TCipherClass& CipherClass, const std::string& Name, const std::string& Description);
const std::vector<TCipherEntry>& GetCipherRegistry();

}  // namespace codec
