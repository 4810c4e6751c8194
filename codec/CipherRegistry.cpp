/*
 * Keeps the process-wide list of cipher classes, starting with Rijndael; each entry stores its
 * display text as "name=description". AddCipherClass replaces an entry with the same ClassName in
 * place, keeping its position, or else appends one. GetCipherRegistry exposes the list for
 * reading.
 */
#include "codec/CipherRegistry.h"

#include "codec/CipherUtil.h"

namespace codec {
namespace {

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  // Input that is all whitespace trims to empty.
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::vector<TCipherEntry>& Registry() {
  // Built lazily on first use; the Rijndael entry has an empty description.
  static std::vector<TCipherEntry> registry = [] {
    std::vector<TCipherEntry> initial;
    TCipherClass rijndael{"TCipher_Rijndael", [] { return std::make_unique<TCipher_Rijndael>(); }};
    initial.push_back({"Rijndael=", rijndael});
    return initial;
  }();
  return registry;
}

}  // namespace

bool AddCipherClass(const TCipherClass& CipherClass, const std::string& Name, const std::string& Description) {
  if (!CipherClass.Create) return false;
  std::string name = Trim(Name);
  // A blank name falls back to the class name without a leading 'T', passed through
  // ShortClassName: "TCipher_Rijndael" becomes ShortClassName("Cipher_Rijndael").
  if (name.empty()) {
    name = CipherClass.ClassName;
    if (!name.empty() && name[0] == 'T') name.erase(0, 1);
    name = ShortClassName(name);
  }
  TCipherEntry entry{name + "=" + Description, CipherClass};
  auto& registry = Registry();
  for (auto& existing : registry) {
    if (existing.Class.ClassName == CipherClass.ClassName) {
      existing = std::move(entry);
      return true;
    }
  }
  registry.push_back(std::move(entry));
  return true;
}

const std::vector<TCipherEntry>& GetCipherRegistry() { return Registry(); }

}  // namespace codec
