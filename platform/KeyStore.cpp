/*
 * Keeps a tree of keys in one text file, each key holding named string, 32-bit integer or binary
 * values. The file is a header line, then a "key" line per key followed by one line per value,
 * with every field escaped so that it holds no whitespace. Every read loads and parses the whole
 * file without a lock. Every change goes through ChangeTree, which takes an exclusive lock on a
 * lock file beside the store, reloads, edits and atomically replaces the file. Keys and values are
 * matched with SameText, and the tree's first entry is always the root key with an empty path.
 */
#include "platform/KeyStore.h"


#include <cstdlib>
#include <functional>
#include <sstream>

#include "platform/Files.h"
#include "platform/Messages.h"
#include "platform/Paths.h"
#include "platform/Text.h"

namespace platform {
namespace {

struct Value {
  std::string name;
  ValueType type = ValueType::String;
  // For Binary these are the raw bytes; they become hex only in the file.
  std::string data;  // text, decimal number or raw bytes
};

struct Key {
  std::string path;
  std::vector<Value> values;
};

// Keys in file order, parents before children.
using Tree = std::vector<Key>;

// "\A\B\" -> "A\B"; throws on an empty name between two separators.
std::string NormalisePath(const std::string& path) {
  size_t begin = 0, end = path.size();
  if (begin < end && path[begin] == '\\') ++begin;
  if (end > begin && path[end - 1] == '\\') --end;
  std::string result = path.substr(begin, end - begin);
  // Only one separator is stripped at each end, so a leading double separator still leaves one in
  // front and throws, as does a double separator inside; "" and a lone separator both give the
  // root's empty path.
  if (result.find("\\\\") != std::string::npos || (!result.empty() && (result.front() == '\\' || result.back() == '\\')))
    throw KeyStoreError(msg::kInvalidKeyPath + path);
  return result;
}

std::string ParentOf(const std::string& path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

bool IsUnder(const std::string& path, const std::string& ancestor) {
  // Every key but the root lies under the root.
  if (ancestor.empty()) return !path.empty();
  return path.size() > ancestor.size() && path[ancestor.size()] == '\\' &&
         SameText(path.substr(0, ancestor.size()), ancestor);
}

const char kHex[] = "0123456789ABCDEF";

std::string Encode(const std::string& field) {
  // Bytes up to space, DEL, '%' and '@' become %XX, so a field never contains whitespace and a
  // lone "@" can only mean empty text: "a b" becomes "a%20b".
  if (field.empty()) return "@";
  std::string out;
  for (unsigned char c : field) {
    if (c <= 0x20 || c == 0x7F || c == '%' || c == '@') {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::string> Decode(const std::string& field) {
  if (field == "@") return std::string();
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      out += field[i];
      continue;
    }
    // A '%' needs two more characters, so "%4" at the end fails, as does a non-hex digit such as
    // in "%G1".
    if (i + 2 >= field.size()) return std::nullopt;
    const int hi = HexDigit(field[i + 1]), lo = HexDigit(field[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string BytesToHex(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    out += kHex[c >> 4];
    out += kHex[c & 15];
  }
  return out;
}

std::optional<std::string> HexToBytes(const std::string& hex) {
  if (hex.size() % 2) return std::nullopt;
  std::string out;
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = HexDigit(hex[i]), lo = HexDigit(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
  }
  return out;
}

bool IsInt32(const std::string& text) {
  // At most 11 characters, which is enough for "-2147483648" and keeps stoll within range before
  // the bounds check.
  if (text.empty() || text.size() > 11) return false;
  size_t i = text[0] == '-' ? 1 : 0;
  if (i == text.size()) return false;
  for (size_t j = i; j < text.size(); ++j)
    if (text[j] < '0' || text[j] > '9') return false;
  const long long v = std::stoll(text);
  return v >= INT32_MIN && v <= INT32_MAX;
}

const char kHeader[] = "arkwell-registry 1";

Tree Parse(const std::string& content, const std::string& file) {
  // Entry 0 is the root key; value lines that come before any key line, and those after a "key @"
  // line, attach to it.
  Tree tree{Key{}};
  size_t current = 0;  // the key that the value lines belong to
  std::istringstream in(content);
  std::string line;
  int number = 0;
  auto damaged = [&] { return KeyStoreError(msg::kDamagedRegistry + file + " at line " + std::to_string(number)); };
  while (std::getline(in, line)) {
    ++number;
    if (number == 1) {
      // The header is checked only when the file has content; an empty file parses as a bare root.
      if (line != kHeader) throw damaged();
      continue;
    }
    if (line.empty()) continue;
    std::vector<std::string> fields;
    std::istringstream parts(line);
    // Splitting on whitespace is unambiguous because Encode escapes every whitespace byte.
    for (std::string f; parts >> f;) fields.push_back(f);
    if (fields.size() == 2 && fields[0] == "key") {
      auto path = Decode(fields[1]);
      if (!path) throw damaged();
      if (path->empty()) {
        current = 0;
      } else {
        tree.push_back(Key{*path, {}});
        current = tree.size() - 1;
      }
      continue;
    }
    if (fields.size() != 3) throw damaged();
    auto name = Decode(fields[1]), data = Decode(fields[2]);
    if (!name || !data) throw damaged();
    Value value{*name, ValueType::String, *data};
    if (fields[0] == "integer") {
      // Integers are checked at load, so ReadInteger's stol later sees a valid 32-bit number.
      if (!IsInt32(*data)) throw damaged();
      value.type = ValueType::Integer;
    } else if (fields[0] == "binary") {
      auto bytes = HexToBytes(*data);
      if (!bytes) throw damaged();
      // Binary data is first unescaped and then turned from hex into bytes, the reverse of
      // Serialise.
      value = Value{*name, ValueType::Binary, *bytes};
    } else if (fields[0] != "string") {
      throw damaged();
    }
    tree[current].values.push_back(value);
  }
  if (number == 0 && !content.empty()) throw damaged();
  return tree;
}

std::string Serialise(const Tree& tree) {
  // The root is written too, as "key @", and keys keep their vector order, so parents stay ahead
  // of children on reload.
  std::string out = std::string(kHeader) + "\n";
  for (const Key& key : tree) {
    out += "key " + Encode(key.path) + "\n";
    for (const Value& v : key.values) {
      switch (v.type) {
        case ValueType::String: out += "string " + Encode(v.name) + " " + Encode(v.data) + "\n"; break;
        // Integer data needs no escaping because it is always a decimal number.
        case ValueType::Integer: out += "integer " + Encode(v.name) + " " + v.data + "\n"; break;
        case ValueType::Binary: out += "binary " + Encode(v.name) + " " + Encode(BytesToHex(v.data)) + "\n"; break;
      }
    }
  }
  return out;
}

Key* FindKey(Tree& tree, const std::string& path) {
  for (Key& key : tree)
    if (SameText(key.path, path)) return &key;
  return nullptr;
}

Value* FindValue(Key& key, const std::string& name) {
  for (Value& v : key.values)
    if (SameText(v.name, name)) return &v;
  return nullptr;
}

Tree Load(const std::string& file) {
  auto content = ReadWholeFile(file);
  // A missing file reads as an empty store that holds only the root.
  return content ? Parse(*content, file) : Tree{Key{}};
}

template <typename F>
auto WithTree(const std::string& file, F&& use) {
  try {
    // No lock: writers replace the file by rename, so a reader always sees a whole version.
    Tree tree = Load(file);
    return use(tree);
  } catch (const FileError& e) {
    // Parse's own KeyStoreError passes through unchanged; file errors are rethrown as
    // KeyStoreError so callers see one error type.
    throw KeyStoreError(e.what());
  }
}

// Loads, lets `change` edit the tree, and writes it back when `change` returns true.
void ChangeTree(const std::string& file, const std::function<bool(Tree&)>& change) {
  try {
    std::string error;
    // The folder is made before the lock because the lock file lives beside the store.
    if (!MakeDirs(FolderOf(file), 0755, &error)) throw KeyStoreError(error);
    // Held from load through write, so two writers in different processes cannot both edit the
    // same old version and lose one change.
    FileLock lock(file + ".lock", FileLock::Mode::Exclusive);
    Tree tree = Load(file);
    // Nothing is written when change returns false, which leaves the file and its FileVersion as
    // they were.
    if (change(tree)) WriteFileAtomically(file, Serialise(tree), 0644);
  } catch (const FileError& e) {
    throw KeyStoreError(e.what());
  }
}

std::string RootFile(const char* registryDirName, const std::string& configDir) {
  // An environment variable, when set and non-empty, puts both stores into one folder as the files
  // "machine" and "user".
  if (const char* dir = std::getenv("ARKWELL_REGISTRY_DIR"); dir && *dir)
    return std::string(dir) + "/" + registryDirName;
  return configDir + "/registry";
}

}  // namespace

KeyStore KeyStore::Machine() { return KeyStore(RootFile("machine", MachineConfigDir())); }
KeyStore KeyStore::User() { return KeyStore(RootFile("user", UserConfigDir())); }

KeyStore::KeyStore(std::string filePath) : file_(std::move(filePath)) {}

// Changes after every written change, since each write replaces the file.
std::string KeyStore::Version() const { return FileVersion(file_); }

std::optional<RegistryKey> KeyStore::OpenKey(const std::string& rawPath, bool create) const {
  const std::string path = NormalisePath(rawPath);
  std::optional<std::string> found = WithTree(file_, [&](Tree& tree) -> std::optional<std::string> {
    if (Key* key = FindKey(tree, path)) return key->path;
    return std::nullopt;
  });
  // The key carries the case stored in the file, not the caller's.
  if (found) return RegistryKey(*this, *found);
  if (!create) return std::nullopt;
  std::string stored;
  // The key is looked for again under the lock; when another process created it after the first
  // read, missing stays empty and nothing is written.
  ChangeTree(file_, [&](Tree& tree) {
    // Create the missing ancestors first, keeping the case of those that exist.
    std::vector<std::string> missing;
    // Walks up to the nearest existing ancestor, and the root always exists, so the loop ends; for
    // "A\B\C" with only "A" present, missing is "A\B\C" then "A\B".
    for (std::string p = path; !p.empty() && !FindKey(tree, p); p = ParentOf(p)) missing.push_back(p);
    // Added in reverse so that parents precede children, as the file order requires.
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) tree.push_back(Key{*it, {}});
    stored = FindKey(tree, path)->path;
    return !missing.empty();
  });
  return RegistryKey(*this, stored);
}

bool KeyStore::KeyExists(const std::string& path) const {
  const std::string normal = NormalisePath(path);
  return WithTree(file_, [&](Tree& tree) { return FindKey(tree, normal) != nullptr; });
}

void KeyStore::DeleteKey(const std::string& rawPath) const {
  const std::string path = NormalisePath(rawPath);
  // The root cannot be deleted.
  if (path.empty()) throw KeyStoreError(msg::kInvalidKeyPath + rawPath);
  ChangeTree(file_, [&](Tree& tree) {
    const size_t before = tree.size();
    // Removes the key and all its descendants; the file is rewritten only when something was
    // removed.
    std::erase_if(tree, [&](const Key& k) { return SameText(k.path, path) || IsUnder(k.path, path); });
    return tree.size() != before;
  });
}

namespace {

template <typename F>
auto WithKey(const KeyStore& store, const std::string& path, F&& use) {
  return WithTree(store.FilePath(), [&](Tree& tree) {
    Key* key = FindKey(tree, path);
    // A key opened earlier may have been deleted since, so each access looks it up anew and fails
    // here if it is gone.
    if (!key) throw KeyStoreError(msg::kKeyNotFound + path);
    return use(*key);
  });
}

const Value& Expect(Key& key, const std::string& name, ValueType type) {
  const Value* value = FindValue(key, name);
  // A missing value and a value of another type give distinct errors.
  if (!value) throw KeyStoreError(msg::kValueNotFound + key.path + "\\" + name);
  if (value->type != type) throw KeyStoreError(msg::kWrongValueType + key.path + "\\" + name);
  return *value;
}

void Store(const KeyStore& store, const std::string& path, Value value) {
  ChangeTree(store.FilePath(), [&](Tree& tree) {
    Key* key = FindKey(tree, path);
    if (!key) throw KeyStoreError(msg::kKeyNotFound + path);
    // An existing value of that name keeps the case of its stored name and takes the new type and
    // data.
    if (Value* old = FindValue(*key, value.name)) {
      old->type = value.type;
      old->data = value.data;
    } else {
      key->values.push_back(value);
    }
    return true;
  });
}

}  // namespace

std::vector<std::string> RegistryKey::SubKeyNames() const {
  return WithTree(store_.FilePath(), [&](Tree& tree) {
    // A key that is gone is an error, not an empty list.
    if (!FindKey(tree, path_)) throw KeyStoreError(msg::kKeyNotFound + path_);
    std::vector<std::string> names;
    for (const Key& k : tree) {
      if (!IsUnder(k.path, path_)) continue;
      // Keeps direct children only: under "A", "A\B" gives "B" while "A\B\C" is dropped; for the
      // root, the whole path is the remainder.
      const std::string rest = k.path.substr(path_.empty() ? 0 : path_.size() + 1);
      if (rest.find('\\') == std::string::npos) names.push_back(rest);
    }
    return names;
  });
}

std::vector<std::string> RegistryKey::ValueNames() const {
  return WithKey(store_, path_, [](Key& key) {
    std::vector<std::string> names;
    for (const Value& v : key.values) names.push_back(v.name);
    return names;
  });
}

std::optional<ValueType> RegistryKey::TypeOf(const std::string& name) const {
  return WithKey(store_, path_, [&](Key& key) -> std::optional<ValueType> {
    if (const Value* v = FindValue(key, name)) return v->type;
    return std::nullopt;
  });
}

std::string RegistryKey::ReadString(const std::string& name) const {
  return WithKey(store_, path_, [&](Key& key) { return Expect(key, name, ValueType::String).data; });
}

std::int32_t RegistryKey::ReadInteger(const std::string& name) const {
  return WithKey(store_, path_, [&](Key& key) {
    // The text was checked by IsInt32 at load or made by to_string, so stol fits.
    return static_cast<std::int32_t>(std::stol(Expect(key, name, ValueType::Integer).data));
  });
}

std::vector<std::uint8_t> RegistryKey::ReadBinary(const std::string& name) const {
  return WithKey(store_, path_, [&](Key& key) {
    const std::string& data = Expect(key, name, ValueType::Binary).data;
    return std::vector<std::uint8_t>(data.begin(), data.end());
  });
}

void RegistryKey::WriteString(const std::string& name, const std::string& value) const {
  Store(store_, path_, Value{name, ValueType::String, value});
}

void RegistryKey::WriteInteger(const std::string& name, std::int32_t value) const {
  Store(store_, path_, Value{name, ValueType::Integer, std::to_string(value)});
}

void RegistryKey::WriteBinary(const std::string& name, const std::vector<std::uint8_t>& value) const {
  Store(store_, path_, Value{name, ValueType::Binary, std::string(value.begin(), value.end())});
}

void RegistryKey::DeleteValue(const std::string& name) const {
  ChangeTree(store_.FilePath(), [&](Tree& tree) {
    Key* key = FindKey(tree, path_);
    if (!key) throw KeyStoreError(msg::kKeyNotFound + path_);
    // The file is written only when a value of that name was removed; a missing value is no error,
    // but a missing key is.
    return std::erase_if(key->values, [&](const Value& v) { return SameText(v.name, name); }) > 0;
  });
}

}  // namespace platform
