#pragma once
// One client connection: pre-login, login, then requests until the client leaves.
//
// Threads: Run() is the reader thread (created by Server); requests run on the
// connection's own worker thread, so the reader still sees an attention while a batch
// runs. Stop() may be called from any thread. The Connection owns its socket and its
// session.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "standin/sql/Engine.h"
#include "standin/tds/PacketReader.h"
#include "standin/tds/Tls.h"
#include "standin/tds/Transport.h"
#include "standin/tds/Wire.h"

namespace standin::tds {

struct ConnectionLimits {
  size_t max_message = 128u << 20;  // largest request accepted, in bytes
  int login_timeout_ms = 30000;      // pre-login and login must arrive within this
};

// What a connection may and must encrypt. Without a context the server offers no TLS.
struct ConnectionSecurity {
  std::shared_ptr<const TlsContext> tls;
  bool force_encryption = false;  // refuse a client that does not encrypt the whole session
};

class Connection {
 public:
  Connection(int fd, sql::Engine& engine, ConnectionLimits limits, ConnectionSecurity security = {});
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Serves the client until it disconnects, breaks the protocol, fails to log in or
  // Stop() is called. Returns a short reason for the log.
  std::string Run();
  void Stop();

  // Sends one message as packets; thread-safe. False once the socket is gone.
  bool SendMessage(uint8_t type, std::string_view data, bool end_of_message);
  size_t packet_size() const { return packet_size_; }
  bool socket_broken() const;

 private:
  class Sink;

  bool ReadMessage(Message* m, std::string* reason);
  bool StartStrictTls(std::string* reason);
  bool HandlePreLogin(const Message& m, std::string* reason);
  bool HandleLogin(const Message& m, std::string* reason);
  void Dispatch(Message m);
  void HandleAttention();
  void WorkerLoop();
  std::string RunRequest(const Message& m);  // the response's last bytes, sent by the caller
  void RunRpc(const sql::RpcRequest& rpc, Sink& sink);
  void WaitIdle();
  void SendProtocolError(const std::string& detail, int number, const char* format);

  int fd_;
  sql::Engine& engine_;
  ConnectionLimits limits_;
  ConnectionSecurity security_;
  bool login_only_tls_ = false;  // TLS ends with the login7 message
  PacketReader reader_;
  std::unique_ptr<sql::Session> session_;
  std::string server_name_;
  uint16_t spid_ = 0;
  size_t packet_size_ = 4096;
  std::atomic<bool> stopping_{false};

  mutable std::mutex send_mutex_;
  // Replaced only on the reader thread before the worker starts, under send_mutex_.
  std::unique_ptr<Transport> transport_;
  uint8_t packet_id_ = 1;
  bool socket_broken_ = false;

  // Worker state, guarded by state_mutex_.
  std::mutex state_mutex_;
  std::condition_variable state_changed_;
  std::unique_ptr<Message> job_;
  bool busy_ = false;
  bool worker_exit_ = false;
  std::atomic<bool> attention_{false};
  std::thread worker_;

  // Worker-thread only.
  std::map<int32_t, std::pair<std::string, std::string>> prepared_;  // handle -> (params, statement)
  int32_t next_handle_ = 1;
  uint64_t transaction_id_ = 0;
  bool in_transaction_ = false;
  uint32_t tds_version_ = 0;  // as the login gave it; decides how date and time types travel
};

}  // namespace standin::tds
