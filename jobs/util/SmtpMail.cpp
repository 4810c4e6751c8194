// SendSmtpMail over libcurl (declared in SystemHelpers.h).
#include <curl/curl.h>

#include <cctype>
#include <ctime>
#include <mutex>
#include <vector>

#include "jobs/util/Messages.h"
#include "jobs/util/SystemHelpers.h"

namespace jobs {
namespace {

// curl_global_init must run before any easy handle and is not thread-safe; call_once makes the
// first sender run it, once per process.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// A host name or address that cannot change the rest of the URL.
bool IsPlainHost(const std::string& host) {
  if (host.empty()) return false;
  for (unsigned char c : host)
    if (!std::isalnum(c) && c != '.' && c != '-' && c != '_' && c != ':' && c != '[' && c != ']') return false;
  return true;
}

// Line breaks become spaces, so a value put into a header cannot start a header line of its own.
std::string OneLine(std::string text) {
  for (char& c : text)
    if (c == '\r' || c == '\n') c = ' ';
  return text;
}

// Takes three bytes at a time as a 24-bit value and writes four 6-bit digits. A short last group
// is padded with '=': "ab" gives "YWI=".
std::string Base64(const std::string& bytes) {
  static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    unsigned value = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) value |= static_cast<unsigned char>(bytes[i + 2]);
    out += digits[value >> 18 & 63];
    out += digits[value >> 12 & 63];
    out += i + 1 < bytes.size() ? digits[value >> 6 & 63] : '=';
    out += i + 2 < bytes.size() ? digits[value & 63] : '=';
  }
  return out;
}

// A header text, encoded (RFC 2047) when it is not plain ASCII.
std::string HeaderText(const std::string& text) {
  const std::string line = OneLine(text);
  for (unsigned char c : line)
    if (c >= 0x80) return "=?UTF-8?B?" + Base64(line) + "?=";
  return line;
}

// The bare address of "Name <address>" or of "address".
std::string AddressOf(const std::string& entry) {
  const size_t open = entry.find('<'), close = entry.rfind('>');
  std::string address = open != std::string::npos && close != std::string::npos && close > open
                            ? entry.substr(open + 1, close - open - 1)
                            : entry;
  const size_t begin = address.find_first_not_of(" \t"), end = address.find_last_not_of(" \t");
  return begin == std::string::npos ? "" : OneLine(address.substr(begin, end - begin + 1));
}

std::vector<std::string> SplitRecipients(const std::string& list) {
  std::vector<std::string> addresses;
  size_t from = 0;
  for (;;) {
    const size_t comma = list.find(',', from);
    const std::string address = AddressOf(list.substr(from, comma == std::string::npos ? std::string::npos : comma - from));
    if (!address.empty()) addresses.push_back(address);
    if (comma == std::string::npos) return addresses;
    from = comma + 1;
  }
}

// Every line break as CR LF, as SMTP requires.
std::string CrLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // CR LF, a lone CR and a lone LF each become one CR LF: "a\r\nb\nc" gives "a\r\nb\r\nc".
    if (text[i] == '\r') {
      out += "\r\n";
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

// The date is built by hand in UTC with fixed English names, so the process locale cannot change
// the day or month names.
std::string DateHeader() {
  const std::time_t now = std::time(nullptr);
  std::tm utc{};
  ::gmtime_r(&now, &utc);
  static const char* days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  char text[64];
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d +0000", days[utc.tm_wday], utc.tm_mday,
                months[utc.tm_mon], utc.tm_year + 1900, utc.tm_hour, utc.tm_min, utc.tm_sec);
  return text;
}

struct Upload {
  std::string data;
  size_t sent = 0;
};

// libcurl's read callback copies the next unsent slice of at most size*count bytes and advances
// sent. Returning 0 once everything is sent ends the upload.
size_t ReadUpload(char* buffer, size_t size, size_t count, void* user) {
  auto* upload = static_cast<Upload*>(user);
  const size_t n = std::min(size * count, upload->data.size() - upload->sent);
  upload->data.copy(buffer, n, upload->sent);
  upload->sent += n;
  return n;
}

// Headers of the text body, shared by the plain and the multipart forms.
constexpr const char* kTextPartHeaders = "Content-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: 8bit\r\n";
// Separates the parts; the last use has "--" after it as well.
constexpr const char* kBoundary = "=_arkwell_part_boundary_7f3a9c";
// Base64 attachment text is cut into lines of this length, the longest MIME allows.
constexpr size_t kBase64LineLength = 76;

// A file name that cannot end the quoted header parameter it stands in.
std::string AttachmentName(const std::string& name) {
  std::string safe;
  for (char c : OneLine(name))
    if (c != '"' && c != '\\') safe += c;
  return safe;
}

// The content headers and body of the message: plain text, or the text and the files as
// parts of a multipart/mixed message.
std::string MessageContent(const std::string& body, const std::vector<TMailAttachment>& attachments) {
  // Without attachments, the message is a single text/plain body.
  if (attachments.empty()) return std::string(kTextPartHeaders) + "\r\n" + CrLf(body) + "\r\n";
  const std::string boundary = kBoundary;
  std::string content = "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  content += "--" + boundary + "\r\n" + kTextPartHeaders + "\r\n" + CrLf(body) + "\r\n";
  for (const TMailAttachment& file : attachments) {
    const std::string name = AttachmentName(file.FileName);
    content += "--" + boundary + "\r\nContent-Type: " + OneLine(file.ContentType) + "; name=\"" + name +
               "\"\r\nContent-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"" + name +
               "\"\r\n\r\n";
    // Each file is encoded whole and then cut into CR LF-ended lines.
    const std::string encoded = Base64(file.Bytes);
    for (size_t at = 0; at < encoded.size(); at += kBase64LineLength)
      content += encoded.substr(at, kBase64LineLength) + "\r\n";
  }
  return content + "--" + boundary + "--\r\n";
}

}  // namespace

bool SendSmtpMail(const std::string& host, const std::string& userName, const std::string& password,
                  const std::string& from, const std::string& recipients, const std::string& moreRecipients, int port,
                  const std::string& subject, const std::string& body, std::string& status) {
  return SendSmtpMail(host, userName, password, from, recipients, moreRecipients, port, subject, body, {}, status);
}

bool SendSmtpMail(const std::string& host, const std::string& userName, const std::string& password,
                  const std::string& from, const std::string& recipients, const std::string& moreRecipients, int port,
                  const std::string& subject, const std::string& body, const std::vector<TMailAttachment>& attachments,
                  std::string& status) {
  // The host is checked before it is put into the URL.
  if (!IsPlainHost(host)) {
    status = msg::kSmtpBadHost + host;
    return false;
  }
  // Both lists are joined with a comma so they go through one split, and the To header shows both.
  const std::string allRecipients = moreRecipients.empty() ? recipients : recipients + "," + moreRecipients;
  const std::vector<std::string> addresses = SplitRecipients(allRecipients);
  if (addresses.empty()) {
    status = msg::kSmtpNoRecipients;
    return false;
  }
  InitCurlOnce();
  CURL* curl = curl_easy_init();
  if (!curl) {
    status = curl_easy_strerror(CURLE_FAILED_INIT);
    return false;
  }
  // A port outside 1..65535 falls back to 25, the standard SMTP port.
  if (port < 1 || port > 65535) port = 25;
  const std::string url = "smtp://" + host + ":" + std::to_string(port);
  const std::string mailFrom = "<" + AddressOf(from) + ">";
  curl_slist* rcpt = nullptr;
  // Each address is sent in angle brackets for RCPT TO.
  for (const auto& address : addresses) rcpt = curl_slist_append(rcpt, ("<" + address + ">").c_str());

  Upload upload;
  // The message is built fully in memory before sending; ReadUpload hands it out from upload.sent.
  upload.data = "Date: " + DateHeader() + "\r\nFrom: " + OneLine(from) + "\r\nTo: " + OneLine(allRecipients) +
                "\r\nSubject: " + HeaderText(subject) + "\r\nMIME-Version: 1.0\r\n" + MessageContent(body, attachments);

  // libcurl writes a detail text here on failure. The buffer must outlive curl_easy_perform, which
  // it does as a local of this call.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  // Keeps libcurl from using signals for its timeouts, which matters when it is called outside the
  // main thread.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_TRY));  // STARTTLS when offered
  if (!userName.empty()) {
    curl_easy_setopt(curl, CURLOPT_USERNAME, userName.c_str());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.c_str());
    // Limits authentication to the LOGIN mechanism.
    curl_easy_setopt(curl, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
  }
  curl_easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.c_str());
  curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, rcpt);
  curl_easy_setopt(curl, CURLOPT_READFUNCTION, ReadUpload);
  // upload must stay alive until curl_easy_perform returns, because ReadUpload reads from it.
  curl_easy_setopt(curl, CURLOPT_READDATA, &upload);
  curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L);

  const CURLcode rc = curl_easy_perform(curl);  // the connection is closed by cleanup below
  curl_slist_free_all(rcpt);
  curl_easy_cleanup(curl);
  if (rc != CURLE_OK) {
    // Uses the detail text when libcurl wrote one, otherwise the generic text for the code.
    status = error[0] ? error : curl_easy_strerror(rc);
    return false;
  }
  status = msg::kSmtpSuccessful;
  return true;
}

}  // namespace jobs
