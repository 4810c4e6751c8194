#include "standin/tds/Connection.h"

#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <strings.h>

#include "standin/tds/BulkLoad.h"
#include "standin/tds/Endpoints.h"
#include "standin/tds/Login.h"
#include "standin/tds/Messages.h"
#include "standin/tds/Protocol.h"
#include "standin/tds/Requests.h"
#include "standin/tds/Tokens.h"
#include "standin/tds/TypeCodec.h"

namespace standin::tds {

namespace {

std::string Format(const char* format, const std::string& arg) {
  std::string out(format);
  size_t at = out.find("%s");
  if (at == std::string::npos) at = out.find("%d");
  if (at != std::string::npos) out.replace(at, 2, arg);
  return out;
}

// "9.00.1399.06" -> major, minor, build as LOGINACK and pre-login carry them.
uint32_t ProgramVersion(const std::string& text) {
  unsigned major = 0, minor = 0, build = 0;
  std::sscanf(text.c_str(), "%u.%u.%u", &major, &minor, &build);
  return (major & 0xFF) << 24 | (minor & 0xFF) << 16 | (build & 0xFFFF);
}

std::string TransactionDescriptor(uint64_t id) {
  std::string d;
  for (int i = 0; i < 8; ++i) d.push_back(static_cast<char>(id >> (8 * i)));
  return d;
}

sql::ColumnInfo IntColumn() {
  sql::ColumnInfo c;
  c.type = sql::SqlType::Int;
  return c;
}

sql::ColumnInfo TextColumn() {
  sql::ColumnInfo c;
  c.type = sql::SqlType::NVarChar;
  c.size = sql::kMaxSize;
  return c;
}

constexpr uint32_t kMinimumTdsVersion = 0x72090002;  // 7.2: ALL_HEADERS, 8-byte row counts

}  // namespace

// Turns what the engine reports into tokens and sends them as the response's packets.
// Holds back the last DONE so that only the true last one goes out without MORE, and,
// inside an RPC, the return status and output parameters, which belong at its end.
// Output streams as SQL Server's does: a packet goes as soon as it is full, and a message
// marked send_now goes at once with everything before it (a short packet without
// end-of-message); only the response's last packet ends it.
class Connection::Sink : public sql::ResultSink {
 public:
  Sink(Connection& connection, bool rpc) : c_(connection), rpc_(rpc) {}

  void BeginResultSet(const std::vector<sql::ColumnInfo>& columns) override {
    if (Muted()) return;
    FlushDone(true);
    columns_.clear();
    for (const sql::ColumnInfo& c : columns) columns_.push_back(ForClient(c, c_.tds_version_));
    WriteColMetadata(out_, columns_);
    MaybeSend();
  }
  void Row(const std::vector<sql::Value>& values) override {
    if (Muted()) return;
    WriteRow(out_, columns_, values);
    MaybeSend();
  }
  void EndResultSet() override {}
  void Message(const sql::ServerMessage& m) override {
    if (m.severity > 10) had_error_ = true;
    if (Muted()) return;
    FlushDone(true);
    WriteMessage(out_, m, c_.server_name_);
    if (m.send_now) {
      Flush();
    } else {
      MaybeSend();
    }
  }
  void Done(const sql::DoneInfo& done) override {
    if (Muted()) return;
    FlushDone(true);
    pending_done_ = done;
  }
  void ReturnStatus(int32_t status) override {
    if (rpc_) {
      return_status_ = status;
      return;
    }
    if (Muted()) return;
    FlushDone(true);
    WriteReturnStatus(out_, status);
  }
  void OutputParameter(const std::string& name, const sql::ColumnInfo& type, const sql::Value& value) override {
    if (rpc_) {
      outputs_.push_back({name, ForClient(type, c_.tds_version_), value});
      return;
    }
    if (Muted()) return;
    FlushDone(true);
    WriteReturnValue(out_, 0, name, ForClient(type, c_.tds_version_), value);
  }
  void DatabaseChanged(const std::string& old_name, const std::string& new_name) override {
    FlushDone(true);
    WriteEnvChange(out_, kEnvDatabase, new_name, old_name);
  }
  void TransactionChanged(bool began, bool committed) override {
    FlushDone(true);
    if (began) {
      c_.in_transaction_ = true;
      WriteEnvChangeBytes(out_, kEnvBeginTransaction, TransactionDescriptor(++c_.transaction_id_), "");
    } else {
      c_.in_transaction_ = false;
      WriteEnvChangeBytes(out_, committed ? kEnvCommitTransaction : kEnvRollbackTransaction, "",
                          TransactionDescriptor(c_.transaction_id_));
    }
  }

  void LanguageChanged(const std::string& old_name, const std::string& new_name) override {
    FlushDone(true);
    WriteEnvChange(out_, kEnvLanguage, new_name, old_name);
  }

  void ResetAcknowledged() { WriteEnvChange(out_, kEnvResetAck, "", ""); }

  // Front-end additions to an RPC's end: the prepared handle goes first.
  void PrependOutput(const std::string& name, const sql::ColumnInfo& type, const sql::Value& value) {
    outputs_.insert(outputs_.begin(), {name, type, value});
  }
  void Error(int number, const std::string& text) {
    sql::ServerMessage m;
    m.number = number;
    m.severity = 16;
    m.text = text;
    Message(m);
  }

  void FinishBatch() {
    if (Muted()) return;
    if (pending_done_) {
      FlushDone(false);
    } else {
      WriteDone(out_, kDone, Status(false, had_error_, false), 0, 0);
    }
    ended_ = true;
  }
  // A request an attention stopped still ends its response with a DONE of its own, apart
  // from the acknowledgement: a client reads the two as two messages.
  void EndCutShort() {
    if (ended_) return;
    FlushDone(true);
    WriteDone(out_, rpc_ ? kDoneProc : kDone, Status(false, had_error_, false), 0, 0);
    ended_ = true;
  }
  void FinishRpc(bool more) {
    if (!Muted()) {
      FlushDone(true);
      if (return_status_) WriteReturnStatus(out_, *return_status_);
      for (size_t i = 0; i < outputs_.size(); ++i) {
        WriteReturnValue(out_, Ordinal(outputs_[i].name, i), outputs_[i].name, outputs_[i].type, outputs_[i].value);
      }
      WriteDone(out_, kDoneProc, Status(more, had_error_, false), 0, 0);
      ended_ = !more;
    }
    return_status_.reset();
    outputs_.clear();
    had_error_ = false;
  }
  bool Muted() const { return c_.attention_ || c_.socket_broken(); }
  // The RPC being answered, for the ordinals of its output parameters.
  void set_request(const sql::RpcRequest* request) { request_ = request; }
  std::string TakeOutput() { return std::move(out_.buffer()); }

 private:
  struct Output {
    std::string name;
    sql::ColumnInfo type;
    sql::Value value;
  };

  uint16_t Status(bool more, bool error, bool count) const {
    uint16_t s = kDoneFinal;
    if (more) s |= kDoneMore;
    if (error) s |= kDoneError;
    if (count) s |= kDoneCount;
    if (c_.in_transaction_) s |= kDoneInTransaction;
    return s;
  }

  // Position of the named parameter in the request; `fallback` when it is not there.
  uint16_t Ordinal(const std::string& name, size_t fallback) const {
    if (request_) {
      for (size_t i = 0; i < request_->parameters.size(); ++i) {
        const std::string& p = request_->parameters[i].name;
        if (!p.empty() && strcasecmp(p.c_str(), name.c_str()) == 0) return static_cast<uint16_t>(i);
      }
    }
    return static_cast<uint16_t>(fallback);
  }

  void FlushDone(bool more) {
    if (!pending_done_) return;
    const sql::DoneInfo& d = *pending_done_;
    uint8_t token = rpc_ || d.in_procedure ? kDoneInProc : kDone;
    // Inside an RPC a DONEPROC always follows, so its statements always have MORE.
    WriteDone(out_, token, Status(more || rpc_, d.error, d.has_count), 0,
              d.has_count ? static_cast<uint64_t>(d.count) : 0);
    pending_done_.reset();
  }

  // Sends the packets that are full, so a large result streams.
  void MaybeSend() {
    size_t payload = c_.packet_size() - kHeaderSize;
    if (out_.size() < payload) return;
    Send(out_.size() / payload * payload);
  }
  // Sends all that is written, the last packet possibly short (not the response's end).
  void Flush() {
    if (out_.size() > 0) Send(out_.size());
  }
  void Send(size_t n) {
    if (!c_.SendMessage(kTabularResult, std::string_view(out_.buffer()).substr(0, n), false)) {
      c_.session_->Cancel();
    }
    out_.buffer().erase(0, n);
  }

  Connection& c_;
  bool rpc_;
  WireWriter out_;
  std::vector<sql::ColumnInfo> columns_;
  std::optional<sql::DoneInfo> pending_done_;
  std::optional<int32_t> return_status_;
  std::vector<Output> outputs_;
  const sql::RpcRequest* request_ = nullptr;
  bool had_error_ = false;
  bool ended_ = false;  // the response's last DONE is written
};

Connection::Connection(int fd, sql::Engine& engine, ConnectionLimits limits, ConnectionSecurity security)
    : fd_(fd), engine_(engine), limits_(limits), security_(std::move(security)), reader_(limits.max_message),
      server_name_(engine.server_name()), transport_(std::make_unique<SocketTransport>(fd)) {}

Connection::~Connection() {
  {
    std::lock_guard lock(state_mutex_);
    worker_exit_ = true;
  }
  state_changed_.notify_all();
  if (worker_.joinable()) worker_.join();
  session_.reset();  // before the socket closes: until then another session may still end this one
  ::close(fd_);
}

void Connection::Stop() {
  stopping_ = true;
  ::shutdown(fd_, SHUT_RDWR);
}

bool Connection::socket_broken() const {
  std::lock_guard lock(send_mutex_);
  return socket_broken_;
}

bool Connection::SendMessage(uint8_t type, std::string_view data, bool end_of_message) {
  std::lock_guard lock(send_mutex_);
  if (socket_broken_) return false;
  size_t payload = packet_size_ - kHeaderSize;
  std::string packets;
  packets.reserve(data.size() + (data.size() / payload + 1) * kHeaderSize);
  size_t at = 0;
  do {
    size_t n = std::min(payload, data.size() - at);
    bool last = at + n == data.size();
    size_t length = n + kHeaderSize;
    packets.push_back(static_cast<char>(type));
    packets.push_back(static_cast<char>(last && end_of_message ? kEndOfMessage : 0));
    packets.push_back(static_cast<char>(length >> 8));
    packets.push_back(static_cast<char>(length));
    packets.push_back(static_cast<char>(spid_ >> 8));
    packets.push_back(static_cast<char>(spid_));
    packets.push_back(static_cast<char>(packet_id_++));
    packets.push_back(0);
    packets.append(data.substr(at, n));
    at += n;
  } while (at < data.size());
  if (!transport_->Write(packets)) {
    socket_broken_ = true;
    return false;
  }
  return true;
}

bool Connection::ReadMessage(Message* m, std::string* reason) {
  char buffer[65536];
  for (;;) {
    if (auto next = reader_.Next()) {
      *m = std::move(*next);
      return true;
    }
    ssize_t n = transport_->Read(buffer, sizeof buffer);
    if (n <= 0) {
      bool timed_out = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
      *reason = stopping_ ? "server stopping"
                : n == 0  ? "client closed the connection"
                : timed_out ? "no login in time"
                            : "read failed";
      return false;
    }
    if (!reader_.Feed(std::string_view(buffer, static_cast<size_t>(n)))) {
      *reason = "protocol error: " + reader_.error();
      return false;
    }
  }
}

// A strict client opens with a TLS record (content type 22) where others send pre-login.
bool Connection::StartStrictTls(std::string* reason) {
  constexpr uint8_t kTlsHandshakeRecord = 0x16;
  char first = 0;
  ssize_t n;
  do {
    n = ::recv(fd_, &first, 1, MSG_PEEK);
  } while (n < 0 && errno == EINTR);
  if (n <= 0) {
    *reason = n == 0 ? "client closed the connection" : "no login in time";
    return false;
  }
  if (static_cast<uint8_t>(first) != kTlsHandshakeRecord) return true;
  auto tls = std::make_unique<TlsTransport>(fd_, *security_.tls);
  if (!tls->Handshake(HandshakeFraming::kDirect, reason)) return false;
  std::lock_guard lock(send_mutex_);
  transport_ = std::move(tls);
  return true;
}

bool Connection::HandlePreLogin(const Message& m, std::string* reason) {
  PreLoginRequest request = ParsePreLogin(m.payload);
  // Inside strict TLS there is nothing more to negotiate.
  EncryptionChoice choice = transport_->encrypted()
                                ? EncryptionChoice{kEncryptOn, EncryptionScope::kNone}
                                : ChooseEncryption(request, security_.tls != nullptr, security_.force_encryption);
  if (!SendMessage(kTabularResult, BuildPreLoginReply(ProgramVersion(engine_.product_version()), choice.answer), true)) {
    *reason = "client closed the connection during pre-login";
    return false;
  }
  switch (choice.scope) {
    case EncryptionScope::kNone:
      return true;
    case EncryptionScope::kRefuse:
      *reason = "refused: the client does not encrypt and the server requires encryption";
      return false;
    case EncryptionScope::kLoginOnly:
    case EncryptionScope::kSession:
      break;
  }
  auto tls = std::make_unique<TlsTransport>(fd_, *security_.tls);
  if (!tls->Handshake(HandshakeFraming::kInsidePreLogin, reason)) return false;
  std::lock_guard lock(send_mutex_);
  transport_ = std::move(tls);
  login_only_tls_ = choice.scope == EncryptionScope::kLoginOnly;
  return true;
}

bool Connection::HandleLogin(const Message& m, std::string* reason) {
  Login7 login = ParseLogin7(m.payload);
  WireWriter out;
  if (login.tds_version < kMinimumTdsVersion) {
    sql::ServerMessage error{messages::kProtocolErrorNumber, 1, 20, messages::kUnsupportedRequest, "", 1};
    WriteMessage(out, error, server_name_);
    WriteDone(out, kDone, kDoneError, 0, 0);
    SendMessage(kTabularResult, out.buffer(), true);
    *reason = "client TDS version too old";
    return false;
  }
  sql::ServerMessage error;
  NoteEndpoints(fd_, &login.login);
  login.login.encrypted = transport_->encrypted();  // a login-only TLS has ended by now
  session_ = engine_.Login(login.login, &error);
  if (!session_) {
    WriteMessage(out, error, server_name_);
    WriteDone(out, kDone, kDoneError, 0, 0);
    SendMessage(kTabularResult, out.buffer(), true);
    *reason = "login failed for user '" + login.login.user + "'";
    return false;
  }
  spid_ = static_cast<uint16_t>(session_->spid());
  session_->SetEndHandler([this] { Stop(); });
  tds_version_ = login.tds_version;
  if (login.packet_size != 0) {
    packet_size_ = std::clamp<size_t>(login.packet_size, kMinPacketSize, kMaxPacketSize);
  }
  std::string database = session_->current_database();
  std::string size = std::to_string(packet_size_);
  WriteEnvChange(out, kEnvDatabase, database, "master");
  WriteMessage(out, {messages::kChangedDatabaseNumber, 2, 0, Format(messages::kChangedDatabase, database), "", 1},
               server_name_);
  WriteEnvChangeBytes(out, kEnvCollation,
                      std::string_view(reinterpret_cast<const char*>(kDefaultCollation), 5), "");
  const std::string language = session_->language();
  WriteEnvChange(out, kEnvLanguage, language, "");
  WriteMessage(out, {messages::kChangedLanguageNumber, 1, 0, Format(messages::kChangedLanguage, language), "", 1},
               server_name_);
  WriteLoginAck(out, std::min(login.tds_version, kTdsVersion74), "Microsoft SQL Server",
                ProgramVersion(engine_.product_version()));
  WriteEnvChange(out, kEnvPacketSize, size, size);
  WriteDone(out, kDone, kDoneFinal, 0, 0);
  // The login response still uses the packet size of the login; the new size applies after.
  size_t negotiated = packet_size_;
  {
    std::lock_guard lock(send_mutex_);
    packet_size_ = kDefaultPacketSize;
  }
  bool sent = SendMessage(kTabularResult, out.buffer(), true);
  {
    std::lock_guard lock(send_mutex_);
    packet_size_ = negotiated;
  }
  if (!sent) *reason = "client closed the connection during login";
  return sent;
}

namespace {

// A receive time-out on the socket; 0 waits for ever.
void SetReceiveTimeout(int fd, int ms) {
  timeval tv{ms / 1000, (ms % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

}  // namespace

std::string Connection::Run() {
  std::string reason;
  Message m;
  // A client that connects and never logs in must not hold its thread for ever.
  SetReceiveTimeout(fd_, limits_.login_timeout_ms);
  try {
    if (security_.tls && !StartStrictTls(&reason)) return reason;
    if (!ReadMessage(&m, &reason)) return reason;
    if (m.type == kPreLogin) {
      if (!HandlePreLogin(m, &reason)) return reason;
      if (!ReadMessage(&m, &reason)) return reason;
    }
    if (m.type != kLogin7) return "protocol error: expected a login";
    // A client that skipped pre-login has not encrypted anything.
    if (security_.force_encryption && !transport_->encrypted()) {
      return "refused: the client does not encrypt and the server requires encryption";
    }
    // Encrypting only the login covers the login7 message alone; its answer is clear.
    if (login_only_tls_) {
      std::lock_guard lock(send_mutex_);
      transport_ = std::make_unique<SocketTransport>(fd_);
    }
    if (!HandleLogin(m, &reason)) return reason;
  } catch (const ProtocolError& e) {
    return std::string("protocol error: ") + e.what();
  }
  SetReceiveTimeout(fd_, 0);
  worker_ = std::thread(&Connection::WorkerLoop, this);
  while (ReadMessage(&m, &reason)) {
    switch (m.type) {
      case kAttention:
        HandleAttention();
        break;
      case kSqlBatch:
      case kRpc:
      case kTransactionManager:
      case kBulkLoad:
        Dispatch(std::move(m));
        break;
      default:
        if (m.ignored) {  // nothing of it runs, whatever its type; the client waits for its DONE
          Dispatch(std::move(m));
          break;
        }
        WaitIdle();
        SendProtocolError("", messages::kProtocolErrorNumber, messages::kUnsupportedRequest);
        break;
    }
  }
  {
    std::lock_guard lock(state_mutex_);
    if (busy_) session_->Cancel();
  }
  WaitIdle();
  return reason;
}

void Connection::Dispatch(Message m) {
  WaitIdle();
  {
    std::lock_guard lock(state_mutex_);
    job_ = std::make_unique<Message>(std::move(m));
    busy_ = true;
  }
  state_changed_.notify_all();
}

void Connection::WaitIdle() {
  std::unique_lock lock(state_mutex_);
  state_changed_.wait(lock, [&] { return !busy_; });
}

void Connection::HandleAttention() {
  std::lock_guard lock(state_mutex_);
  if (busy_) {
    attention_ = true;
    session_->Cancel();
    return;
  }
  // The request already finished; the client still waits for the acknowledgement.
  WireWriter out;
  WriteDone(out, kDone, kDoneAttention, 0, 0);
  SendMessage(kTabularResult, out.buffer(), true);
}

void Connection::WorkerLoop() {
  for (;;) {
    std::unique_ptr<Message> job;
    {
      std::unique_lock lock(state_mutex_);
      state_changed_.wait(lock, [&] { return job_ || worker_exit_; });
      if (!job_) return;
      job = std::move(job_);
    }
    std::string output = RunRequest(*job);
    {
      std::lock_guard lock(state_mutex_);
      // The response goes whole, what was held back of it included; after an attention the
      // acknowledgement follows as a message of its own, the one the client waits for.
      SendMessage(kTabularResult, output, true);
      if (attention_) {
        WireWriter ack;
        WriteDone(ack, kDone, kDoneAttention, 0, 0);
        SendMessage(kTabularResult, ack.buffer(), true);
        attention_ = false;
      }
      busy_ = false;
    }
    state_changed_.notify_all();
  }
}

std::string Connection::RunRequest(const Message& m) {
  Sink sink(*this, m.type == kRpc);
  // Cancelled before it started, or given up by the client: nothing runs, one DONE ends it.
  if (attention_ || m.ignored) {
    WireWriter done;
    WriteDone(done, kDone, kDoneFinal, 0, 0);
    return std::move(done.buffer());
  }
  if (m.status & (kResetConnection | kResetConnectionSkipTran)) {
    sink.ResetAcknowledged();
    prepared_.clear();  // a fresh session has no prepared statements
    session_->ResetConnection((m.status & kResetConnectionSkipTran) != 0, sink);
  }
  try {
    if (m.type == kRpc) {
      std::vector<sql::RpcRequest> requests = ParseRpc(m.payload);
      for (size_t i = 0; i < requests.size() && !sink.Muted(); ++i) {
        sink.set_request(&requests[i]);
        RunRpc(requests[i], sink);
        sink.FinishRpc(i + 1 < requests.size());
      }
    } else if (m.type == kBulkLoad) {
      session_->BulkLoad(ParseBulkLoad(m.payload), sink);
      sink.FinishBatch();
    } else {
      std::string text = m.type == kSqlBatch ? ParseSqlBatch(m.payload) : ParseTransactionRequest(m.payload);
      session_->ExecuteBatch(text, sink);
      sink.FinishBatch();
    }
  } catch (const ProtocolError& e) {
    // Parsing comes before execution, so nothing of this request went out yet.
    sink.Error(m.type == kRpc ? messages::kRpcErrorNumber : messages::kProtocolErrorNumber,
               m.type == kRpc ? Format(messages::kRpcError, e.what()) : messages::kProtocolError);
    sink.FinishBatch();
  }
  sink.EndCutShort();
  return sink.TakeOutput();
}

namespace {

bool Is(const std::string& name, const char* expected) { return strcasecmp(name.c_str(), expected) == 0; }

const sql::Value& Argument(const sql::RpcRequest& rpc, size_t i) {
  static const sql::Value kNull;
  return i < rpc.parameters.size() ? rpc.parameters[i].value : kNull;
}

// sp_executesql with the statement, its parameter list and the values from `first_value`.
sql::RpcRequest ExecuteSql(const std::string& params, const std::string& statement, const sql::RpcRequest& rpc,
                           size_t first_value) {
  sql::RpcRequest call;
  call.procedure = "sp_executesql";
  call.parameters.push_back({"", TextColumn(), sql::Value::Text(statement), false});
  if (!params.empty()) call.parameters.push_back({"", TextColumn(), sql::Value::Text(params), false});
  for (size_t i = first_value; i < rpc.parameters.size(); ++i) call.parameters.push_back(rpc.parameters[i]);
  return call;
}

}  // namespace

// Prepared statements live in the connection: a handle stands for an sp_executesql call.
void Connection::RunRpc(const sql::RpcRequest& rpc, Sink& sink) {
  bool prepare = Is(rpc.procedure, "sp_prepare");
  bool prepexec = Is(rpc.procedure, "sp_prepexec");
  if (prepare || prepexec) {
    if (rpc.parameters.size() < 3) {
      sink.Error(messages::kRpcErrorNumber, Format(messages::kRpcError, rpc.procedure + " needs three parameters"));
      return;
    }
    std::string params = Argument(rpc, 1).s;
    std::string statement = Argument(rpc, 2).s;
    int32_t handle = next_handle_++;
    prepared_[handle] = {params, statement};
    if (prepexec) session_->ExecuteRpc(ExecuteSql(params, statement, rpc, 3), sink);
    const sql::Value& options = Argument(rpc, 3);
    if (prepare && options.kind == sql::Value::Kind::Int && (options.i & 1)) session_->DescribeResult(statement, params, sink);
    std::string name = rpc.parameters[0].name.empty() ? "@handle" : rpc.parameters[0].name;
    sink.PrependOutput(name, IntColumn(), sql::Value::Int(handle));
    return;
  }
  if (Is(rpc.procedure, "sp_execute") || Is(rpc.procedure, "sp_unprepare")) {
    const sql::Value& h = Argument(rpc, 0);
    auto handle = static_cast<int32_t>(h.i);
    auto found = prepared_.find(handle);
    if (Is(rpc.procedure, "sp_unprepare")) {
      if (found != prepared_.end()) prepared_.erase(found);
      return;
    }
    if (h.kind != sql::Value::Kind::Int || found == prepared_.end()) {
      sink.Error(messages::kPreparedHandleNumber,
                 Format(messages::kPreparedHandle, std::to_string(h.kind == sql::Value::Kind::Int ? h.i : 0)));
      return;
    }
    session_->ExecuteRpc(ExecuteSql(found->second.first, found->second.second, rpc, 1), sink);
    return;
  }
  session_->ExecuteRpc(rpc, sink);
}

void Connection::SendProtocolError(const std::string& detail, int number, const char* format) {
  WireWriter out;
  sql::ServerMessage m{number, 1, 16, Format(format, detail), "", 1};
  WriteMessage(out, m, server_name_);
  WriteDone(out, kDone, kDoneError, 0, 0);
  SendMessage(kTabularResult, out.buffer(), true);
}

}  // namespace standin::tds
