#pragma once
// Mailing the history report: the mail settings the report remembers between uses (in the
// user's key store, key "Software\Norvale Software\Arkwell Manager\Reporting"; never the
// password), and the mail itself, sent over SMTP with the report as a file. Any thread;
// SendReportMail blocks until the server has answered.
#include <string>

#include "jobs/util/SystemHelpers.h"

namespace console {

inline constexpr int kDefaultSmtpPort = 25;

struct TReportMailSettings {
  std::string Host;
  int Port = kDefaultSmtpPort;
  std::string UserName;  // empty: no authentication
  std::string FromAddress;
  std::string ToAddress;
  std::string Subject;

  bool operator==(const TReportMailSettings&) const = default;
};

// The remembered settings; defaults for what was never saved (port 25 for one outside
// 1..65535).
TReportMailSettings LoadReportMailSettings();
// Throws platform::KeyStoreError when the key store cannot be written.
void SaveReportMailSettings(const TReportMailSettings& Settings);

// Sends Text with Report attached. True with Status "Successful", or false with the reason.
bool SendReportMail(const TReportMailSettings& Settings, const std::string& Password, const std::string& Text,
                    const jobs::TMailAttachment& Report, std::string& Status);

}  // namespace console
