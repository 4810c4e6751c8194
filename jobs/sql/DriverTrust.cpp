/*
 * Keeps a per-process driver settings file whose sections each name the trust anchors the driver
 * checks one connection's certificate against. UseDriverTrustFolder must run first: it records the
 * folder in shared, mutex-guarded state, makes the folder and the file, and points FREETDSCONF at
 * the file, or records why it cannot. DriverTrustSection refuses unless that setup worked and
 * FREETDSCONF still names the file. It then writes any pinned certificate to its own file, builds
 * the body with DriverSectionBody and names it by a hash of that body. Under a file lock it reads
 * the sections back, adds or replaces the one with that name and rewrites the file atomically.
 */
#include "jobs/sql/DriverTrust.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "jobs/sql/SqlClientTexts.h"
#include "jobs/sql/SqlError.h"
#include "platform/Files.h"
#include "platform/Paths.h"
#include "platform/Processes.h"

namespace jobs {
namespace {

constexpr const char* kConfigFileName = "freetds.conf";
constexpr const char* kSectionPrefix = "arkwell-";
// The driver reads its configuration in lines of at most 255 characters.
constexpr size_t kLongestLine = 255;
constexpr const char* kFileHeader =
    "# The console's own driver settings: one section per connection whose certificate the\n"
    "# driver checks. Rewritten by the console; edits are lost.\n";

struct Folder {
  std::mutex lock;     // one writer of the file in this process
  std::string path;    // set by UseDriverTrustFolder
  std::string problem; // why it cannot be used; empty when it can
};

Folder& TheFolder() {
  static Folder folder;
  return folder;
}

[[noreturn]] void Refuse(std::string reason) { throw SqlError(SqlError::Kind::Connect, std::move(reason)); }

// The driver ends a value at ';' or '#', joins runs of blanks into one and trims both ends.
bool IsWritableValue(std::string_view value) {
  // Leading or trailing blanks would be trimmed by the driver, so such values, and the empty one,
  // are refused rather than written altered.
  if (value.empty() || std::isspace(static_cast<unsigned char>(value.front())) ||
      std::isspace(static_cast<unsigned char>(value.back())))
    return false;
  bool blank = false;
  for (char c : value) {
    const auto u = static_cast<unsigned char>(c);
    // A second blank in a row would be joined away, so "a b" passes but "a  b" fails; ';', '#' and
    // control characters would end or break the line.
    if (c == ';' || c == '#' || std::iscntrl(u) || (blank && c == ' ')) return false;
    blank = c == ' ';
  }
  return true;
}

// Only letters, digits, '.', '-', '_' and ':' pass, so a host can never carry a character that
// ends or changes its line.
bool IsHostName(std::string_view host) {
  if (host.empty()) return false;
  for (char c : host)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '.' && c != '-' && c != '_' && c != ':') return false;
  return true;
}

std::string Line(std::string_view key, std::string_view value) {
  return "\t" + std::string(key) + " = " + std::string(value) + "\n";
}

// A name that stands for the section's content (FNV-1a, 64 bits).
std::string SectionName(const std::string& body) {
  uint64_t hash = 14695981039346656037ull;
  for (char c : body) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  static const char kHex[] = "0123456789abcdef";
  std::string name = kSectionPrefix;
  // Sixteen hex digits follow the prefix, most significant first, so sections differing in any
  // byte of their body get different names unless the hash collides.
  for (int shift = 60; shift >= 0; shift -= 4) name += kHex[(hash >> shift) & 0xF];
  return name;
}

std::string HexDigits(std::string_view fingerprint) {
  std::string digits;
  for (char c : fingerprint)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return digits;
}

struct Section {
  std::string name;
  std::string body;
};

// The sections of a file this module wrote; anything before the first section is dropped.
std::vector<Section> ReadSections(const std::string& text) {
  std::vector<Section> sections;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string::npos) end = text.size();
    const std::string_view line(text.data() + at, end - at);
    // Only a whole line in brackets opens a section; each later line, blank ones included, goes to
    // its body with a newline, even when the file's last line had none.
    if (!line.empty() && line.front() == '[' && line.back() == ']') {
      sections.push_back({std::string(line.substr(1, line.size() - 2)), ""});
    } else if (!sections.empty()) {
      sections.back().body.append(line).append("\n");
    }
    at = end + 1;
  }
  return sections;
}

std::string WriteSections(const std::vector<Section>& sections) {
  std::string text = kFileHeader;
  for (const Section& s : sections) text += "[" + s.name + "]\n" + s.body;
  return text;
}

// Replaces `path` with `content` unless it holds that already.
void PutFile(const std::string& path, const std::string& content) {
  // A certificate file that already holds this PEM is left untouched, so repeated connections to a
  // pinned server do not rewrite it.
  if (platform::ReadWholeFile(path) != content) platform::WriteFileAtomically(path, content, 0600);
}

}  // namespace

void UseDriverTrustFolder(const std::string& folder) {
  Folder& f = TheFolder();
  std::lock_guard lock(f.lock);
  f.path = folder;
  // Cleared first, so a later call with a usable folder lifts an earlier refusal.
  f.problem.clear();
  // The longest value the folder's name appears in: a certificate file's line.
  const std::string longest = Line("ca file", folder + "/" + std::string(64, '0') + ".pem");
  if (!IsWritableValue(folder) || longest.size() > kLongestLine) {
    f.problem = sqltexts::Fill(sqltexts::kDriverTrustFolderUnusable, {{"folder", folder}});
    return;
  }
  try {
    std::string error;
    if (!platform::MakeDirs(folder, 0700, &error)) throw platform::FileError(error);
    // Only this user may read what it trusts or change it.
    if (::chmod(folder.c_str(), 0700) != 0) throw platform::FileError(folder + ": cannot make it private");
    const std::string file = folder + "/" + kConfigFileName;
    // The bare header is written only when the file cannot be read, so sections added earlier are
    // kept.
    if (!platform::ReadWholeFile(file)) platform::WriteFileAtomically(file, kFileHeader, 0600);
    platform::SetOwnEnvironment("FREETDSCONF", file);
  } catch (const std::exception& e) {
    // Failures are kept as the folder's problem rather than thrown; DriverTrustSection refuses
    // with this text later.
    f.problem = sqltexts::Fill(sqltexts::kDriverTrustUnwritable, {{"reason", e.what()}});
  }
}

std::string DriverTrustConfigFile() {
  Folder& f = TheFolder();
  std::lock_guard lock(f.lock);
  return f.path.empty() ? "" : f.path + "/" + kConfigFileName;
}

std::string DriverSectionBody(const ServerAddress& address, EncryptMode mode, const std::string& caFile,
                              bool checkName) {
  // The lines come in a fixed order, so equal inputs give byte-equal bodies and therefore equal
  // section names; any mode but Optional asks for "require".
  return Line("host", address.host) + Line("port", std::to_string(address.port)) + Line("tds version", "7.4") +
         Line("client charset", "UTF-8") + Line("encryption", mode == EncryptMode::Optional ? "request" : "require") +
         Line("ca file", caFile) + Line("check certificate hostname", checkName ? "yes" : "no");
}

std::string DriverTrustSection(const ServerAddress& address, EncryptMode mode, const DriverTrust& trust) {
  Folder& f = TheFolder();
  // The mutex is held through the whole write, serializing this process's threads; the file lock
  // below covers other processes.
  std::lock_guard lock(f.lock);
  if (f.path.empty()) Refuse(std::string(sqltexts::kDriverTrustNotSetUp));
  if (!f.problem.empty()) Refuse(f.problem);
  const std::string file = f.path + "/" + kConfigFileName;
  const char* inUse = std::getenv("FREETDSCONF");
  // If FREETDSCONF named another file, the driver would take the section name for a host and check
  // nothing.
  if (inUse == nullptr || file != inUse) Refuse(std::string(sqltexts::kDriverTrustNotSetUp));
  if (!IsHostName(address.host) || address.port <= 0)
    Refuse(sqltexts::Fill(sqltexts::kHostNotCheckable, {{"host", address.host}}));

  try {
    // "system" makes the driver use the trust store; a pinned certificate replaces either choice
    // with its own file.
    std::string caFile = trust.anchorsFile.empty() ? "system" : trust.anchorsFile;
    if (!trust.certificatePem.empty()) {
      // The file is named by the fingerprint's hex digits in upper case, so "ab:cd" gives
      // "ABCD.pem".
      caFile = f.path + "/" + HexDigits(trust.fingerprint) + ".pem";
      PutFile(caFile, trust.certificatePem);
    }
    // This is the same limit the folder check applies: a value longer than 243 characters would
    // push the line past 255.
    if (!IsWritableValue(caFile) || Line("ca file", caFile).size() > kLongestLine)
      Refuse(sqltexts::Fill(sqltexts::kDriverTrustFolderUnusable, {{"folder", caFile}}));
    const std::string body = DriverSectionBody(address, mode, caFile, trust.checkName);
    const std::string name = SectionName(body);

    // Other processes of this user (a second console, its tools) may add sections too.
    const platform::FileLock fileLock(file + ".lock", platform::FileLock::Mode::Exclusive);
    // A missing file reads as no sections.
    std::vector<Section> sections = ReadSections(platform::ReadWholeFile(file).value_or(""));
    const auto same = std::find_if(sections.begin(), sections.end(), [&](const Section& s) { return s.name == name; });
    // An identical section already present is reused without rewriting the file.
    if (same != sections.end() && same->body == body) return name;
    // A name taken by other content (a hash collision) is given this content.
    if (same != sections.end()) same->body = body;
    else sections.push_back({name, body});
    platform::WriteFileAtomically(file, WriteSections(sections), 0600);
    return name;
  } catch (const platform::FileError& e) {
    // Only file errors are converted here; the SqlError thrown by Refuse inside the try passes
    // through unchanged.
    Refuse(sqltexts::Fill(sqltexts::kDriverTrustUnwritable, {{"reason", e.what()}}));
  }
}

}  // namespace jobs
