/*
 * Builds a Settings from three sources, each overriding the one before: $ARKWELL_SA_PASSWORD, then
 * every --config file in argument order, then the other command-line options. The file reader and
 * the command-line loop both send each key through Apply, so a key means the same in either place.
 * Errors come back in the error string, and file errors carry a "path:line: " prefix.
 * CheckSettings and the certificate path helpers run on the merged result.
 */
#include "standin/server/Settings.h"

#include <cstdlib>
#include <fstream>

#include "standin/server/ServerMessages.h"

namespace standin::server {

namespace {

// Strips spaces, tabs and CR, so files with CRLF line ends parse. An all-blank string gives ""
// because b is npos.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  size_t e = s.find_last_not_of(" \t\r");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// Only whole decimal text from 0 to 65535 passes. "12ab" fails because end stops at 'a'. Empty
// text is refused separately, since strtol would return 0 for it.
bool ParsePort(const std::string& text, int* port) {
  char* end = nullptr;
  long v = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || v < 0 || v > 65535) return false;
  *port = static_cast<int>(v);
  return true;
}

// The match is exact and case-sensitive, so "Yes" fails. On failure *value keeps its old content.
bool ParseYesNo(const std::string& text, bool* value) {
  for (const char* yes : {"yes", "true", "on", "1"}) {
    if (text == yes) {
      *value = true;
      return true;
    }
  }
  for (const char* no : {"no", "false", "off", "0"}) {
    if (text == no) {
      *value = false;
      return true;
    }
  }
  return false;
}

// One setting by name; false for a name that is not a setting.
bool Apply(const std::string& key, const std::string& value, Settings* s, std::string* error) {
  // These two keys need parsing, so they are handled before the table of plain string fields.
  if (key == "force_encryption") {
    if (!ParseYesNo(value, &s->force_encryption)) {
      *error = messages::kBadYesNo + value;
      return false;
    }
    return true;
  }
  if (key == "port") {
    if (!ParsePort(value, &s->port)) {
      *error = messages::kBadPort + value;
      return false;
    }
    return true;
  }
  // This pointer-to-member table maps the remaining keys straight onto string fields; a new string
  // setting needs an entry here.
  struct Field {
    const char* name;
    std::string Settings::*member;
  };
  static const Field kFields[] = {
      {"instance_name", &Settings::instance_name}, {"address", &Settings::address},
      {"data_dir", &Settings::data_dir},           {"log_file", &Settings::log_file},
      {"port_file", &Settings::port_file},         {"run_as", &Settings::run_as},
      {"sa_password", &Settings::sa_password},     {"machine_name", &Settings::machine_name},
      {"product_version", &Settings::product_version},
      {"certificate_file", &Settings::certificate_file}, {"key_file", &Settings::key_file},
      {"test_clock_file", &Settings::test_clock_file},
  };
  for (const Field& f : kFields) {
    if (key == f.name) {
      s->*f.member = value;
      return true;
    }
  }
  *error = messages::kUnknownSetting + key;
  return false;
}

}  // namespace

bool ReadSettingsFile(const std::string& path, Settings* settings, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = messages::kCannotReadSettings + path;
    return false;
  }
  std::string line;
  // number counts blank and comment lines too, so a reported line number matches the file.
  for (int number = 1; std::getline(in, line); ++number) {
    line = Trim(line);
    if (line.empty() || line[0] == '#') continue;
    // The split is at the first '=', so a value may itself hold '=': "sa_password = p;w=d" gives
    // "p;w=d".
    size_t eq = line.find('=');
    if (eq == std::string::npos) {
      *error = path + ":" + std::to_string(number) + ": " + messages::kNotASetting;
      return false;
    }
    if (!Apply(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)), settings, error)) {
      *error = path + ":" + std::to_string(number) + ": " + *error;
      return false;
    }
  }
  return true;
}

bool ParseSettings(const std::vector<std::string>& args, Settings* settings, std::string* error, bool* help) {
  *help = false;
  // The environment is read first, so an sa_password in a settings file overrides it.
  if (const char* password = std::getenv("ARKWELL_SA_PASSWORD")) settings->sa_password = password;
  // The file first, wherever --config stands, so that the command line wins.
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config") {
      if (i + 1 >= args.size()) {
        *error = messages::kMissingValue + args[i];
        return false;
      }
      // Several --config files are read in order, with later files overriding earlier ones.
      if (!ReadSettingsFile(args[i + 1], settings, error)) return false;
    }
  }
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") {
      *help = true;
      return true;
    }
    // rfind with position 0 is a prefix test, so a bare word such as "stray" is refused.
    if (a.rfind("--", 0) != 0) {
      *error = messages::kUnknownOption + a;
      return false;
    }
    // Every option takes a value, so a flag at the end with nothing after it is an error.
    if (i + 1 >= args.size()) {
      *error = messages::kMissingValue + a;
      return false;
    }
    std::string value = args[++i];
    // --config was already applied in the first pass; here only its value is skipped.
    if (a == "--config") continue;
    std::string key = a.substr(2);
    for (char& c : key) {
      if (c == '-') c = '_';
    }
    // The check comes after the dash conversion, so --sa-password and --sa_password are both
    // refused.
    if (key == "sa_password") {
      *error = messages::kPasswordOnCommandLine;
      return false;
    }
    if (!Apply(key, value, settings, error)) {
      if (error->rfind(messages::kUnknownSetting, 0) == 0) *error = messages::kUnknownOption + a;
      return false;
    }
  }
  return true;
}

// Reports only the first missing setting, in the order data_dir, password, instance name.
std::string CheckSettings(const Settings& s) {
  if (s.data_dir.empty()) return messages::kNoDataDir;
  if (s.sa_password.empty()) return messages::kNoPassword;
  if (s.instance_name.empty()) return messages::kNoInstance;
  return "";
}

const char* Usage() { return messages::kUsage; }

std::string CertificateFile(const Settings& s) {
  return s.certificate_file.empty() ? s.data_dir + "/certificate.pem" : s.certificate_file;
}

std::string KeyFile(const Settings& s) { return s.key_file.empty() ? s.data_dir + "/certificate.key" : s.key_file; }

}  // namespace standin::server
