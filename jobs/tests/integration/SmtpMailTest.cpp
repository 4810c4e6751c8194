// SendSmtpMail against a small SMTP peer on loopback that records what it receives.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <thread>

#include "jobs/SystemHelpers.h"

namespace {

// Serves one SMTP session: EHLO offers AUTH LOGIN, every command is answered with success
// unless its recipient is `rejected`; records the commands and the message text.
class SmtpPeer {
 public:
  // Binds to port 0 on loopback so the system picks a free port, reads that port back with
  // getsockname, and only then starts the serving thread. That thread accepts a single connection.
  explicit SmtpPeer(std::string rejected = "") : rejected_(std::move(rejected)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(listener_, 1);
    socklen_t length = sizeof address;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { Serve(); });
  }
  // Shutting the listener down makes a pending accept return an error, so Serve ends and the join
  // does not wait forever. A std::thread that is still joinable when destroyed would end the
  // program.
  ~SmtpPeer() {
    ::shutdown(listener_, SHUT_RDWR);
    ::close(listener_);
    thread_.join();
  }
  int Port() const { return port_; }
  // Copies under the mutex, because the serving thread appends while the test reads.
  std::vector<std::string> Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
  }
  std::string Message() {
    std::lock_guard<std::mutex> lock(mutex_);
    return message_;
  }

 private:
  void Serve() {
    const int connection = ::accept(listener_, nullptr, nullptr);
    if (connection < 0) return;
    Send(connection, "220 peer ready\r\n");
    std::string buffer;
    bool inData = false;
    for (;;) {
      char chunk[4096];
      // Bytes gather in buffer, since one command can arrive split over several reads, or several
      // commands in one read. A closed or failed socket ends the session.
      const ssize_t n = ::recv(connection, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      buffer.append(chunk, static_cast<size_t>(n));
      if (inData) {
        // The message ends at a line holding a single dot. It keeps its last CRLF (end + 2), and
        // the five bytes of the end mark are dropped. For body, CRLF, dot, CRLF, QUIT, CRLF: end
        // is 4, the message is body plus CRLF, and QUIT plus CRLF stays for the command loop
        // below.
        const size_t end = buffer.find("\r\n.\r\n");
        if (end == std::string::npos) continue;
        Record([&] { message_ = buffer.substr(0, end + 2); });
        buffer.erase(0, end + 5);
        inData = false;
        Send(connection, "250 queued\r\n");
      }
      // Stops taking lines once DATA is seen, so the lines of the message are never answered as
      // commands.
      for (size_t eol; !inData && (eol = buffer.find("\r\n")) != std::string::npos;) {
        const std::string line = buffer.substr(0, eol);
        buffer.erase(0, eol + 2);
        Record([&] { commands_.push_back(line); });
        if (line.rfind("EHLO", 0) == 0) Send(connection, "250-peer\r\n250 AUTH LOGIN\r\n");
        else if (line == "AUTH LOGIN") Send(connection, "334 VXNlcm5hbWU6\r\n");
        else if (commands_.size() >= 2 && commands_[commands_.size() - 2] == "AUTH LOGIN") Send(connection, "334 UGFzc3dvcmQ6\r\n");
        else if (commands_.size() >= 3 && commands_[commands_.size() - 3] == "AUTH LOGIN") Send(connection, "235 welcome\r\n");
        else if (line.rfind("RCPT", 0) == 0 && !rejected_.empty() && line.find(rejected_) != std::string::npos)
          Send(connection, "550 no such user here\r\n");
        else if (line == "DATA") {
          Send(connection, "354 go ahead\r\n");
          inData = true;
        } else if (line == "QUIT") {
          Send(connection, "221 bye\r\n");
          ::close(connection);
          return;
        } else {
          Send(connection, "250 ok\r\n");
        }
      }
      // The message can arrive in the same read as the DATA line, so it is looked for again once
      // the command loop stops.
      if (inData && buffer.find("\r\n.\r\n") != std::string::npos) {
        const size_t end = buffer.find("\r\n.\r\n");
        Record([&] { message_ = buffer.substr(0, end + 2); });
        buffer.erase(0, end + 5);
        inData = false;
        Send(connection, "250 queued\r\n");
      }
    }
    ::close(connection);
  }
  template <typename F>
  void Record(F&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    change();
  }
  // MSG_NOSIGNAL makes a send to a closed client fail instead of raising SIGPIPE.
  static void Send(int connection, const std::string& text) { ::send(connection, text.data(), text.size(), MSG_NOSIGNAL); }

  std::string rejected_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> commands_;
  std::string message_;
};

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

TEST(SendSmtpMail, DeliversToEveryRecipientWithAuthLogin) {
  SmtpPeer peer;
  std::string status;
  // Recipients come from the comma-separated list and from the address after it. MAIL FROM carries
  // only the address inside the angle brackets, while the From header keeps the display name.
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
  // Bare line feeds in the body become CRLF, and a line starting with a dot gets a second dot so
  // it is not read as the end mark.
  EXPECT_NE(message.find("\r\n\r\nAll done.\r\nLine two\r\n..leading dot\r\n"), std::string::npos) << message;
}

TEST(SendSmtpMail, NoUserNameMeansNoAuthenticationAndHeadersStayOneLine) {
  SmtpPeer peer;
  std::string status;
  ASSERT_TRUE(jobs::SendSmtpMail("localhost", "", "", "a@example.com", "b@example.com", "", peer.Port(),
                                 "Hi\r\nBcc: victim@example.com", "body", status))
      << status;
  for (const auto& c : peer.Commands()) EXPECT_EQ(c.rfind("AUTH", 0), std::string::npos) << c;
  const std::string message = peer.Message();
  // The CR and the LF in the subject each become a space, so the header stays on one line and no
  // Bcc line begins.
  EXPECT_NE(message.find("Subject: Hi  Bcc: victim@example.com\r\n"), std::string::npos) << message;
  EXPECT_EQ(message.find("\r\nBcc:"), std::string::npos);
}

TEST(SendSmtpMail, FailuresReturnFalseWithTheReason) {
  int closedPort = 0;
  {
    SmtpPeer peer;  // a port that was free a moment ago and is closed now
    closedPort = peer.Port();
    std::string ignored;
    // This session lets the peer's thread end, and the closing brace then closes the listener.
    jobs::SendSmtpMail("127.0.0.1", "", "", "a@example.com", "b@example.com", "", peer.Port(), "s", "b", ignored);
  }
  std::string status;
  EXPECT_FALSE(jobs::SendSmtpMail("127.0.0.1", "", "", "a@example.com", "b@example.com", "", closedPort, "s", "b", status));
  // Only the substring onnect is required, so the reason may start with either case.
  EXPECT_NE(status.find("onnect"), std::string::npos) << status;

  SmtpPeer rejecting("nobody@example.com");
  EXPECT_FALSE(jobs::SendSmtpMail("127.0.0.1", "", "", "a@example.com", "nobody@example.com", "", rejecting.Port(), "s", "b",
                                  status));
  EXPECT_NE(status, "Successful");
  // No message is recorded, so the refused recipient stopped the mail before its text was
  // finished.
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
  // Host names that are empty or hold a slash, an at sign or a space fail with the name in the
  // status. A list of only commas and spaces fails as having no recipients.
  for (const auto& c : bad) {
    EXPECT_FALSE(jobs::SendSmtpMail(c.host, "", "", "a@example.com", c.recipients, "", 25, "s", "b", status)) << c.host;
    EXPECT_EQ(status, c.status);
  }
}
