/*
 * Loads, saves and sends the history report's mail settings. LoadReportMailSettings reads each
 * value from the user's key store and keeps the struct's default for any value that is missing or
 * stored with another type. SaveReportMailSettings writes every field back under the same names.
 * SendReportMail passes the settings, the caller's password and the one attachment to
 * jobs::SendSmtpMail.
 */
#include "console/core/ReportMail.h"

#include "platform/KeyStore.h"

namespace console {
namespace {

constexpr const char* kMailKey = "\\Software\\Norvale Software\\Arkwell Manager\\Reporting";

// A value of another type reads as empty, the same as one never saved.
std::string ReadText(const platform::RegistryKey& Key, const std::string& Name) {
  return Key.TypeOf(Name) == platform::ValueType::String ? Key.ReadString(Name) : std::string();
}

}  // namespace

TReportMailSettings LoadReportMailSettings() {
  TReportMailSettings settings;
  const std::optional<platform::RegistryKey> key = platform::KeyStore::User().OpenKey(kMailKey, false);
  // With no key yet, each field keeps its default: empty texts and port 25.
  if (!key) return settings;
  settings.Host = ReadText(*key, "MailHost");
  if (key->TypeOf("MailPort") == platform::ValueType::Integer) settings.Port = key->ReadInteger("MailPort");
  // A stored port such as 0 or 70000 falls back to 25.
  if (settings.Port < 1 || settings.Port > 65535) settings.Port = kDefaultSmtpPort;
  settings.UserName = ReadText(*key, "MailUserName");
  settings.FromAddress = ReadText(*key, "MailFrom");
  settings.ToAddress = ReadText(*key, "MailTo");
  settings.Subject = ReadText(*key, "MailSubject");
  return settings;
}

void SaveReportMailSettings(const TReportMailSettings& Settings) {
  const std::optional<platform::RegistryKey> key = platform::KeyStore::User().OpenKey(kMailKey, true);
  key->WriteString("MailHost", Settings.Host);
  key->WriteInteger("MailPort", Settings.Port);
  key->WriteString("MailUserName", Settings.UserName);
  key->WriteString("MailFrom", Settings.FromAddress);
  key->WriteString("MailTo", Settings.ToAddress);
  key->WriteString("MailSubject", Settings.Subject);
}

bool SendReportMail(const TReportMailSettings& Settings, const std::string& Password, const std::string& Text,
                    const jobs::TMailAttachment& Report, std::string& Status) {
  // The attachment list holds only Report.
  return jobs::SendSmtpMail(Settings.Host, Settings.UserName, Password, Settings.FromAddress, Settings.ToAddress, "",
                            Settings.Port, Settings.Subject, Text, {Report}, Status);
}

}  // namespace console
