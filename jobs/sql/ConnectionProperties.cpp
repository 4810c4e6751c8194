/*
 * Turns a TConnectionProperties into a semicolon-separated "Key=Value" connection text, and parses
 * such a text back into ordered pairs. Values that could break a part are quoted by
 * QuoteConnectionValue, and ParseConnectionString undoes that quoting, including doubled quote
 * characters. Mandatory encryption is the default and is left out of the text; the other two modes
 * are written by name.
 */
#include "jobs/sql/ConnectionProperties.h"

namespace jobs {
namespace {

// Strips only spaces and tabs from both ends.
std::string_view TrimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

// Maps the protocol numbers 1 to 3 to a library part. 0 or any other number adds nothing, so the
// driver's default applies.
std::string NetworkLibraryPart(int protocol) {
  switch (protocol) {
    case 1: return ";Network Library=dbmssocn";
    case 2: return ";Network Library=dbnmpntw";
    case 3: return ";Network Library=dbmsrpcn";
    default: return "";
  }
}

}  // namespace

std::string QuoteConnectionValue(std::string_view value) {
  // Quoting is needed for a semicolon, either quote character, or a space at either end. A tab at
  // an end doesn't trigger it.
  const bool needsQuotes = value.find_first_of(";'\"") != std::string_view::npos ||
                           (!value.empty() && (value.front() == ' ' || value.back() == ' '));
  if (!needsQuotes) return std::string(value);
  // Quotes are tried in order: double quotes when the value has none, otherwise single quotes. For
  // example, "a;b" becomes "\"a;b\"" and "say \"hi\"" becomes "'say \"hi\"'".
  if (value.find('"') == std::string_view::npos) return "\"" + std::string(value) + "\"";
  if (value.find('\'') == std::string_view::npos) return "'" + std::string(value) + "'";
  // With both kinds present, the value is wrapped in double quotes and each inner double quote is
  // doubled, so a'"b becomes "a'""b".
  std::string quoted = "\"";
  for (char c : value) {
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + "\"";
}

std::string BuildConnectionString(const TConnectionProperties& properties, bool adminConnection) {
  std::string text = adminConnection ? "Provider=SQLNCLI.1" : "Provider=SQLOLEDB.1";
  // Any non-zero mode is treated as a SQL Server login. The password part is left out entirely
  // when the password is empty.
  if (properties.AuthenticationMode != 0) {
    text += ";User ID=" + QuoteConnectionValue(properties.LoginName) + ";Persist Security Info=True";
    if (!properties.Password.empty()) text += ";Password=" + QuoteConnectionValue(properties.Password);
  } else {
    text += ";Integrated Security=SSPI;Persist Security Info=False";
  }
  // The "admin:" prefix is joined to the server name before quoting, so both stand in one Data
  // Source value.
  text += adminConnection ? ";Data Source=" + QuoteConnectionValue("admin:" + properties.ServerName)
                          : ";Data Source=" + QuoteConnectionValue(properties.ServerName);
  text += NetworkLibraryPart(properties.NetworkProtocol);
  // Mandatory writes no encryption part; any other mode is named. For example, Optional adds ";Use
  // Encryption for Data=Optional".
  if (properties.EncryptConnection != EncryptMode::Mandatory)
    text += ";Use Encryption for Data=" + std::string(EncryptModeText(properties.EncryptConnection));
  if (properties.TrustServerCertificate) text += ";Trust Server Certificate=True";
  if (!properties.CertificateFingerprint.empty())
    text += ";Certificate Fingerprint=" + QuoteConnectionValue(properties.CertificateFingerprint);
  return text;
}

std::string_view EncryptModeText(EncryptMode mode) {
  switch (mode) {
    case EncryptMode::Optional: return "Optional";
    case EncryptMode::Strict: return "Strict";
    case EncryptMode::Mandatory: break;
  }
  // Reached only for Mandatory, which the switch leaves by break.
  return "Mandatory";
}

std::optional<EncryptMode> ParseEncryptMode(std::string_view text) {
  std::string lower;
  // Lower-cases ASCII letters only, after trimming spaces and tabs. Other bytes are kept as they
  // are.
  for (char c : TrimBlanks(text)) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (lower == "mandatory" || lower == "true" || lower == "yes") return EncryptMode::Mandatory;
  if (lower == "optional" || lower == "false" || lower == "no") return EncryptMode::Optional;
  if (lower == "strict") return EncryptMode::Strict;
  return std::nullopt;
}

std::vector<std::pair<std::string, std::string>> ParseConnectionString(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> parts;
  size_t at = 0;
  while (at < text.size()) {
    const size_t equals = text.find('=', at);
    const size_t semicolon = text.find(';', at);
    // The next "=" is missing or lies beyond the next ";", so this part has no key of its own.
    if (equals == std::string_view::npos || (semicolon != std::string_view::npos && semicolon < equals)) {
      // A part without "=" carries nothing; skip it.
      if (semicolon == std::string_view::npos) break;
      at = semicolon + 1;
      continue;
    }
    std::string key(TrimBlanks(text.substr(at, equals - at)));
    size_t valueStart = equals + 1;
    while (valueStart < text.size() && text[valueStart] == ' ') ++valueStart;
    std::string value;
    size_t next;
    if (valueStart < text.size() && (text[valueStart] == '"' || text[valueStart] == '\'')) {
      const char quote = text[valueStart];
      size_t i = valueStart + 1;
      // Inside quotes, a doubled quote character gives one literal quote, and a single one closes
      // the value. With no closing quote, the value runs to the end of the text.
      for (; i < text.size(); ++i) {
        if (text[i] != quote) {
          value += text[i];
        } else if (i + 1 < text.size() && text[i + 1] == quote) {
          value += quote;
          ++i;
        } else {
          break;
        }
      }
      // Anything between the closing quote and the next ";" is dropped.
      next = text.find(';', i);
    } else {
      next = text.find(';', valueStart);
      value = std::string(TrimBlanks(text.substr(valueStart, next == std::string_view::npos
                                                                 ? std::string_view::npos
                                                                 : next - valueStart)));
    }
    // A part with an empty key, such as "=x", is dropped.
    if (!key.empty()) parts.emplace_back(std::move(key), std::move(value));
    if (next == std::string_view::npos) break;
    at = next + 1;
  }
  return parts;
}

}  // namespace jobs
