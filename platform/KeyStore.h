#pragma once
// The key store that stands in for the registry: one file per root, keys in a tree named by
// backslash paths such as "SOFTWARE\Microsoft\Microsoft SQL Server\Instance Names\SQL",
// key and value names compared without regard to (ASCII) case but stored as first written,
// values typed as string, 32-bit number or binary. The file format is in FORMAT-registry.md.
//
// Roots: machine = MachineConfigDir()/registry, user = UserConfigDir()/registry; when
// $ARKWELL_REGISTRY_DIR is set, $ARKWELL_REGISTRY_DIR/machine and $ARKWELL_REGISTRY_DIR/user.
//
// Every call reads the file afresh; every change rewrites it atomically under an exclusive
// lock (a lock file beside it), so any number of threads and processes
// may use one root at once. KeyStore and RegistryKey are cheap values that name a place;
// they hold no open file. Every failure, including reading a missing value or a value of
// another type, throws platform::KeyStoreError with a readable text.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

class KeyStoreError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class ValueType { String, Integer, Binary };

class RegistryKey;

class KeyStore {
 public:
  static KeyStore Machine();
  static KeyStore User();
  // A root kept in `filePath` (its folder is created on the first write).
  explicit KeyStore(std::string filePath);

  // The key at `path` (a leading or trailing "\" is ignored; "" is the root key).
  // Missing key: nullopt, or created with its missing parents when `create` is true.
  std::optional<RegistryKey> OpenKey(const std::string& path, bool create) const;
  bool KeyExists(const std::string& path) const;
  // Removes the key with all its subkeys and values; a missing key is not an error.
  void DeleteKey(const std::string& path) const;

  const std::string& FilePath() const { return file_; }
  // A token that changes whenever the file is written (writers replace it by rename), so
  // that a reader may keep what it read while the token stays the same; empty while there
  // is no file.
  std::string Version() const;

 private:
  std::string file_;
};

class RegistryKey {
 public:
  // The key's path as it was first written.
  const std::string& Path() const { return path_; }

  // Names of the direct subkeys and of the values, in the order they were created.
  std::vector<std::string> SubKeyNames() const;
  std::vector<std::string> ValueNames() const;
  // Type of the value, nullopt when there is no such value.
  std::optional<ValueType> TypeOf(const std::string& name) const;
  bool HasValue(const std::string& name) const { return TypeOf(name).has_value(); }

  // REQUIRES: the value exists and has the type read; otherwise KeyStoreError.
  std::string ReadString(const std::string& name) const;
  std::int32_t ReadInteger(const std::string& name) const;
  std::vector<std::uint8_t> ReadBinary(const std::string& name) const;

  // Creates or replaces the value (its type may change). REQUIRES: the key still exists.
  void WriteString(const std::string& name, const std::string& value) const;
  void WriteInteger(const std::string& name, std::int32_t value) const;
  void WriteBinary(const std::string& name, const std::vector<std::uint8_t>& value) const;
  // Removes the value; a missing value is not an error.
  void DeleteValue(const std::string& name) const;

 private:
  friend class KeyStore;
  RegistryKey(KeyStore store, std::string path) : store_(std::move(store)), path_(std::move(path)) {}
  KeyStore store_;
  std::string path_;
};

}  // namespace platform
