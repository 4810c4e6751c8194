// The store's purge against a loopback HTTP endpoint whose listing names a key that climbs
// out of the folder: only keys literally in the folder are read or deleted.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "agent/store/StoreBackup.h"
#include "jobs/history/LogStorage.h"
#include "jobs/history/tests/RetentionFixture.h"

namespace agent {
namespace {

// Answers a bucket listing with Objects (key and bytes, all written at LastModified), a
// HEAD or (ranged) GET of a listed object with its size or bytes, DELETE with 204 and
// anything else with 404; keeps every request line.
class ListingEndpoint {
 public:
  // The address is zeroed, so sin_port is 0 and the kernel picks a free loopback port, which
  // getsockname then reads back into FPort.
  ListingEndpoint(std::map<std::string, std::vector<std::uint8_t>> Objects, std::string LastModified)
      : FObjects(std::move(Objects)), FLastModified(std::move(LastModified)) {
    FListener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(FListener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(FListener, 4) != 0 ||
        ::getsockname(FListener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
      throw std::runtime_error("no loopback listener");
    FPort = ntohs(address.sin_port);
    // The serving thread starts only after FPort is known, so Url() is valid as soon as the
    // constructor returns.
    FThread = std::thread([this] { Serve(); });
  }
  ~ListingEndpoint() {
    ::shutdown(FListener, SHUT_RDWR);
    FThread.join();
    ::close(FListener);
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(FPort); }
  std::vector<std::string> Requests() {
    std::lock_guard<std::mutex> hold(FLock);
    // A copy is returned under the lock, because connection threads may still be appending.
    return FRequests;
  }

 private:
  // A thread per connection: the purge lists on one and reads each object on another.
  void Serve() {
    std::vector<std::thread> connections;
    for (int client; (client = ::accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC)) >= 0;) {
      {
        std::lock_guard<std::mutex> hold(FLock);
        // Each client is recorded so that shutdown can unblock its recv when the endpoint closes.
        FClients.push_back(client);
      }
      connections.emplace_back([this, client] {
        std::string pending;
        // Looping on one connection serves keep-alive requests; pending carries any bytes read
        // past the end of one request head into the next call.
        while (Answer(client, pending)) {
        }
      });
    }
    {
      std::lock_guard<std::mutex> hold(FLock);
      for (const int client : FClients) ::shutdown(client, SHUT_RDWR);  // a client's pool may keep it open
    }
    for (std::thread& connection : connections) connection.join();
    for (const int client : FClients) ::close(client);
  }
  // One request of the connection; false when the client is gone.
  bool Answer(int Client, std::string& Pending) {
    std::size_t end;
    while ((end = Pending.find("\r\n\r\n")) == std::string::npos) {
      char buffer[4096];
      const ssize_t n = ::recv(Client, buffer, sizeof buffer, 0);
      // Zero from recv (peer closed) or an error ends this connection's thread.
      if (n <= 0) return false;
      Pending.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string head = Pending.substr(0, end);
    Pending.erase(0, end + 4);
    const std::string line = head.substr(0, head.find("\r\n"));
    {
      std::lock_guard<std::mutex> hold(FLock);
      FRequests.push_back(line);
    }
    const std::string method = line.substr(0, line.find(' '));
    // The target lies between the first and last space: "GET /bucket?list-type=2 HTTP/1.1" gives
    // "/bucket?list-type=2".
    const std::string target = line.substr(method.size() + 1, line.rfind(' ') - method.size() - 1);
    // Any request not matched below gets the 404 NoSuchKey reply.
    std::string status = "404 Not Found", body = "<Error><Code>NoSuchKey</Code></Error>", extra;
    if (method == "DELETE") {
      status = "204 No Content";
      body.clear();
    } else if (method == "GET" && target.find("list-type=2") != std::string::npos) {
      status = "200 OK";
      body = "<?xml version=\"1.0\"?><ListBucketResult><Name>bucket</Name><Prefix>backups/</Prefix>"
             "<IsTruncated>false</IsTruncated>";
      // Every object is listed whatever its key, hostile ones included, so only the purge's own
      // key check can keep them out.
      for (const auto& [key, bytes] : FObjects)
        body += "<Contents><Key>" + key + "</Key><LastModified>" + FLastModified + "</LastModified><ETag>\"e\"</ETag><Size>" +
                std::to_string(bytes.size()) + "</Size></Contents>";
      body += "</ListBucketResult>";
    } else if (method == "GET" || method == "HEAD") {
      for (const auto& [key, bytes] : FObjects) {
        // Objects are matched by path-style target, "/bucket/" followed by the exact key.
        if (target != "/bucket/" + key) continue;
        extra = "ETag: \"e\"\r\n";
        status = "200 OK";
        body.assign(bytes.begin(), bytes.end());
        constexpr std::string_view kRange = "\r\nRange: bytes=";
        const std::size_t range = head.find(kRange);
        if (method == "GET" && range != std::string::npos) {
          const std::size_t from = range + kRange.size();
          const std::size_t first = std::stoul(head.substr(from));
          // For "Range: bytes=0-99" on a 300-byte object: first is 0 and last is min(99, 299) =
          // 99, so 100 bytes are sent with "Content-Range: bytes 0-99/300".
          const std::size_t last = std::min<std::size_t>(std::stoul(head.substr(head.find('-', from) + 1)), bytes.size() - 1);
          status = "206 Partial Content";
          body.assign(bytes.begin() + static_cast<std::ptrdiff_t>(first), bytes.begin() + static_cast<std::ptrdiff_t>(last + 1));
          extra += "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
                   std::to_string(bytes.size()) + "\r\n";
        }
      }
    }
    if (method == "HEAD") {
      // A HEAD reply carries the Content-Length the body would have, but sends no body.
      const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra + "\r\n";
      return ::send(Client, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size());
    }
    const std::string reply = "HTTP/1.1 " + status + "\r\nContent-Length: " + std::to_string(body.size()) + "\r\n" + extra +
                              "\r\n" + body;
    // A short or failed send returns false, which closes this connection's loop.
    return ::send(Client, reply.data(), reply.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(reply.size());
  }

  std::map<std::string, std::vector<std::uint8_t>> FObjects;
  std::string FLastModified;
  int FListener = -1;
  int FPort = 0;
  std::thread FThread;
  std::mutex FLock;
  std::vector<std::string> FRequests;
  std::vector<int> FClients;  // closed once the listener is shut
};

TEST(StorePurgeScope, KeysOutsideTheFolderAreNeverReadOrDeleted) {
  const double start = 40000;  // long ago: everything listed is old
  const auto history = retention_fixture::History("Sales", "HOST", start, 8, 12);
  std::map<std::string, std::vector<std::uint8_t>> objects;
  for (const auto& b : history) objects["backups/" + b.Name] = retention_fixture::FileBytes(b.Header);
  // Each hostile key holds a well-formed backup file, so its content alone gives the purge no
  // reason to skip it.
  const std::vector<std::uint8_t> victim = retention_fixture::FileBytes(history.front().Header);
  // The three keys cover a climb through "..", a "." segment and a different top-level prefix.
  for (const char* hostile : {"backups/../../other/victim.akb", "backups/./victim.akb", "elsewhere/victim.akb"})
    objects[hostile] = victim;
  // Every object is dated 2001, so its age never protects it from the purge.
  ListingEndpoint endpoint(objects, "2001-01-01T00:00:00.000Z");

  jobs::TOption options;
  options.S3Endpoint = endpoint.Url();
  options.S3AccessKey = "key";
  options.S3SecretKey = "secret";
  const jobs::TRetentionPlan plan = PurgeOldObjects(options, "s3://bucket/backups/", start + 7.5, {{"Sales", "HOST"}}, {});

  int deletes = 0;
  for (const std::string& request : endpoint.Requests()) {
    const std::string target = request.substr(request.find(' ') + 1);
    // Each request must be the bucket listing, whose target has a query, or a key under backups/.
    EXPECT_TRUE(target.starts_with("/bucket?") || target.starts_with("/bucket/backups/")) << request;
    EXPECT_EQ(target.find("victim"), std::string::npos) << request;
    deletes += request.starts_with("DELETE ") ? 1 : 0;
  }
  int planned = 0;
  for (const auto& decision : plan.Decisions) planned += decision.Verdict == jobs::TRetentionVerdict::Delete ? 1 : 0;
  // Each delete in the plan was actually issued, and no other delete was.
  EXPECT_EQ(deletes, planned);
  EXPECT_EQ(planned, 14) << "the first week's full, differentials and logs";
  for (const auto& decision : plan.Decisions) EXPECT_EQ(decision.Name.find("victim"), std::string::npos) << decision.Name;
  // A prefix that itself climbs out of the folder makes the purge throw rather than run.
  EXPECT_THROW(PurgeOldObjects(options, "s3://bucket/backups/../", start + 7.5, {{"Sales", "HOST"}}, {}), std::exception);
}

}  // namespace
}  // namespace agent
