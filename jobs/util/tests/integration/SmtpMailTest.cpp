// SendSmtpMail against a small SMTP peer on loopback that records what it receives.
#include <gtest/gtest.h>

#include <algorithm>

#include "jobs/util/SystemHelpers.h"
#include "jobs/util/tests/SmtpPeer.h"

namespace {

// True when one recorded line equals the text exactly.
bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(SendSmtpMail, DeliversToEveryRecipientWithAuthLogin) {
  SmtpPeer peer;
  std::string status;
  // Both comma-separated To addresses and the address in the next argument each get their own
  // RCPT. MAIL FROM carries only the address inside the angle brackets.
  ASSERT_TRUE(jobs::SendSmtpMail("127.0.0.1", "agent", "s3cret", "Arkwell <arkwell@example.com>", "ops@example.com, dba@example.com",
                                 "boss@example.com", peer.Port(), "Backup finished", "All done.\nLine two\n.leading dot",
                                 status))
      << status;
  EXPECT_EQ(status, "Successful");
  const auto commands = peer.Commands();
  EXPECT_TRUE(Contains(commands, "AUTH LOGIN"));
  EXPECT_TRUE(Contains(commands, "YWdlbnQ="));  // "agent"
  EXPECT_TRUE(Contains(commands, "czNjcmV0"));  // "s3cret"
  EXPECT_TRUE(Contains(commands, "MAIL FROM:<arkwell@example.com>"));
  for (const char* to : {"RCPT TO:<ops@example.com>", "RCPT TO:<dba@example.com>", "RCPT TO:<boss@example.com>"})
    EXPECT_TRUE(Contains(commands, to)) << to;
  const std::string message = peer.Message();
  EXPECT_NE(message.find("Subject: Backup finished\r\n"), std::string::npos) << message;
  EXPECT_NE(message.find("From: Arkwell <arkwell@example.com>\r\n"), std::string::npos);
  // Bare newlines in the body become CRLF, and a line starting with a dot gets a second dot, so
  // the peer does not read it as the end of the data.
  EXPECT_NE(message.find("\r\n\r\nAll done.\r\nLine two\r\n..leading dot\r\n"), std::string::npos) << message;
}

// An empty user name skips AUTH entirely. The CR LF inside the subject becomes two spaces, so no
// second header line appears.
TEST(SendSmtpMail, NoUserNameMeansNoAuthenticationAndHeadersStayOneLine) {
  SmtpPeer peer;
  std::string status;
  ASSERT_TRUE(jobs::SendSmtpMail("localhost", "", "", "a@example.com", "b@example.com", "", peer.Port(),
                                 "Hi\r\nBcc: victim@example.com", "body", status))
      << status;
  for (const auto& c : peer.Commands()) EXPECT_EQ(c.rfind("AUTH", 0), std::string::npos) << c;
  const std::string message = peer.Message();
  EXPECT_NE(message.find("Subject: Hi  Bcc: victim@example.com\r\n"), std::string::npos) << message;
  EXPECT_EQ(message.find("\r\nBcc:"), std::string::npos);
}

TEST(SendSmtpMail, FailuresReturnFalseWithTheReason) {
  int closedPort = 0;
  {
    // The send inside the block uses up the peer's only session. Once the peer is destroyed its
    // port has no listener, so the next send must fail with a connect error.
    SmtpPeer peer;  // a port that was free a moment ago and is closed now
    closedPort = peer.Port();
    std::string ignored;
    jobs::SendSmtpMail("127.0.0.1", "", "", "a@example.com", "b@example.com", "", peer.Port(), "s", "b", ignored);
  }
  std::string status;
  EXPECT_FALSE(jobs::SendSmtpMail("127.0.0.1", "", "", "a@example.com", "b@example.com", "", closedPort, "s", "b", status));
  // Matching only "onnect" accepts either capitalisation of the word.
  EXPECT_NE(status.find("onnect"), std::string::npos) << status;

  // This peer answers 550 to that recipient, so the send fails and DATA never delivers a message.
  SmtpPeer rejecting("nobody@example.com");
  EXPECT_FALSE(jobs::SendSmtpMail("127.0.0.1", "", "", "a@example.com", "nobody@example.com", "", rejecting.Port(), "s", "b",
                                  status));
  EXPECT_NE(status, "Successful");
  EXPECT_TRUE(rejecting.Message().empty());

  const struct {
    const char* host;
    const char* recipients;
    const char* status;
  } bad[] = {
      {"", "b@example.com", "invalid mail server name: "},
      {"evil.example/path", "b@example.com", "invalid mail server name: evil.example/path"},
      {"user@host", "b@example.com", "invalid mail server name: user@host"},
      {"host name", "b@example.com", "invalid mail server name: host name"},
      {"127.0.0.1", " , ", "no recipients"},
  };
  // Each case is refused with an exact status text. A host with a slash, an @ or a space is not
  // taken as a server name, and a list of only blanks and commas has no recipients.
  for (const auto& c : bad) {
    EXPECT_FALSE(jobs::SendSmtpMail(c.host, "", "", "a@example.com", c.recipients, "", 25, "s", "b", status)) << c.host;
    EXPECT_EQ(status, c.status);
  }
}

TEST(SendSmtpMail, FilesTravelAsBase64PartsAfterTheText) {
  SmtpPeer peer;
  std::string bytes;
  // The values 0 to 299 cast to char wrap around, so every byte value appears in the attachment at
  // least once.
  for (int i = 0; i < 300; ++i) bytes += static_cast<char>(i);
  std::string status;
  ASSERT_TRUE(jobs::SendSmtpMail("127.0.0.1", "", "", "a@example.com", "b@example.com", "", peer.Port(), "Report",
                                 "See the file.", {{"re\"port\r\n.pdf", "application/pdf", bytes}}, status))
      << status;
  const std::string message = peer.Message();
  EXPECT_NE(message.find("Content-Type: multipart/mixed; boundary="), std::string::npos) << message;
  EXPECT_NE(message.find("\r\n\r\nSee the file.\r\n"), std::string::npos);
  // The quote in the file name is dropped and the CR LF becomes two spaces.
  EXPECT_NE(message.find("Content-Disposition: attachment; filename=\"report  .pdf\"\r\n"), std::string::npos) << message;
  // The encoded part runs from the blank line after the Content-Disposition header to the next
  // boundary line. Line breaks are stripped to leave the bare base64 text.
  const size_t start = message.find("\r\n\r\n", message.find("Content-Disposition")) + 4;
  const size_t end = message.find("\r\n--", start);
  std::string encoded;
  for (size_t i = start; i < end; ++i)
    if (message[i] != '\r' && message[i] != '\n') encoded += message[i];
  // Every encoded line stays within 76 characters, the MIME limit.
  for (size_t line = start; line < end; line = message.find("\r\n", line) + 2)
    EXPECT_LE(message.find("\r\n", line) - line, 76u) << "base64 lines stay short";
  // Decodes the base64 text back.
  std::string decoded;
  // Each character adds 6 bits, and whenever 8 or more bits are pending the top byte is emitted,
  // so 4 characters give 24 bits, 3 bytes. Padding '=' stops the loop.
  unsigned value = 0;
  int bits = 0;
  const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (char c : encoded) {
    if (c == '=') break;
    value = value << 6 | static_cast<unsigned>(digits.find(c));
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      decoded += static_cast<char>(value >> bits & 0xFF);
    }
  }
  EXPECT_EQ(decoded, bytes);
  // The closing boundary ends with two dashes after the last part.
  EXPECT_NE(message.find("--\r\n", end), std::string::npos) << "the closing boundary";
}
