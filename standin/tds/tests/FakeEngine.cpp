/*
 * A canned T-SQL engine for the front end's tests. Login accepts only user sa with kFakePassword,
 * records the request and hands out a FakeSession numbered upward from 51. Each session picks a
 * canned behaviour from the first word of a batch and streams it into the caller's ResultSink.
 * RPCs are recorded on the engine before they are answered. The engine's lists and counters sit
 * behind mutex_, so tests can read them while sessions write. Cancel sets an atomic flag that
 * Sleep and Rows poll, and ExecuteBatch clears it once the batch has run.
 */
#include "standin/tds/tests/FakeEngine.h"

#include <atomic>
#include <chrono>
#include <sstream>
#include <thread>

namespace standin::tds::testing {

using sql::ColumnInfo;
using sql::SqlType;
using sql::Value;

namespace {

// Numeric columns always get precision 18 and scale 4, so every numeric this engine sends has the
// same shape.
ColumnInfo Col(std::string name, SqlType type, int size = 0) {
  ColumnInfo c;
  c.name = std::move(name);
  c.type = type;
  c.size = size;
  if (type == SqlType::Numeric) {
    c.precision = 18;
    c.scale = 4;
  }
  return c;
}

class FakeSession : public sql::Session {
 public:
  // An empty language from the login becomes "us_english", so language() never returns an empty
  // string.
  FakeSession(FakeEngine& engine, int spid, std::string language)
      : engine_(engine), spid_(spid), language_(language.empty() ? "us_english" : std::move(language)) {}
  int spid() const override { return spid_; }
  std::string current_database() const override { return database_; }
  std::string language() const override { return language_; }

  void ExecuteBatch(const std::string& text, sql::ResultSink& sink) override {
    Run(text, sink);
    cancelled_ = false;  // a cancel belongs to the batch it arrived during, or the next
  }

  // The verb is the first whitespace-separated word, and the argument is the rest of the first
  // line with leading blanks dropped. For example, "ROWS 3" gives verb "ROWS" and arg "3". Verbs
  // must match exactly, including case. std::stoi throws on a SLEEP or ROWS argument that is not a
  // number. Any other verb, including an empty text, gets a bare Done.
  void Run(const std::string& text, sql::ResultSink& sink) {
    std::istringstream words(text);
    std::string verb, arg;
    words >> verb;
    std::getline(words >> std::ws, arg);
    if (verb == "SLEEP") return Sleep(std::stoi(arg), sink);
    if (verb == "ROWS") return Rows(std::stoi(arg), sink);
    if (verb == "TYPES") return Types(sink);
    // This counts the bytes of the whole batch text, verb included, so "LEN abc" answers 7.
    if (verb == "LEN") return Single(sink, Col("len", SqlType::BigInt), Value::Int(static_cast<int64_t>(text.size())));
    if (verb == "ERROR") {
      sink.Message({208, 1, 16, "Invalid object name 'nowhere'.", "", 1});
      return sink.Done({false, 0, true, false});
    }
    if (verb == "PRINT") {
      // A severity 0 message that carries the argument as its text, followed by an empty Done.
      sink.Message({0, 1, 0, arg, "", 1});
      return sink.Done({});
    }
    if (verb == "MULTI") {
      // Two one-row result sets, each with its own Done, then a final Done with count 3 and no
      // result set.
      Single(sink, Col("a", SqlType::Int), Value::Int(1));
      Single(sink, Col("b", SqlType::VarChar, 10), Value::Text("two"));
      return sink.Done({true, 3, false, false});  // an UPDATE of three rows
    }
    if (verb == "USE") {
      // The sink sees the old and new names before database_ changes. No name is checked, so any
      // argument, even an empty one, becomes current.
      sink.DatabaseChanged(database_, arg);
      database_ = arg;
      return sink.Done({});
    }
    if (verb == "LANGUAGE") {
      sink.LanguageChanged(language_, arg);
      language_ = arg;
      return sink.Done({});
    }
    if (verb == "BEGIN" || verb == "COMMIT" || verb == "ROLLBACK") return Transaction(verb, arg, sink);
    sink.Done({});  // SET and the like: accepted
  }

  // Every RPC is recorded first, even an unknown procedure, so rpcs() lists everything the
  // sessions received.
  void ExecuteRpc(const sql::RpcRequest& rpc, sql::ResultSink& sink) override {
    engine_.RecordRpc(rpc);
    if (rpc.procedure == "echo_proc") {  // output ints come back +1, status 7
      for (const sql::RpcParameter& p : rpc.parameters) {
        // Only output parameters come back, each as the int member of the sent value plus one.
        if (p.output) sink.OutputParameter(p.name, p.type, sql::Value::Int(p.value.i + 1));
      }
      sink.ReturnStatus(7);
      return;
    }
    // An unknown procedure gets message 2812 with no return status and no Done.
    if (rpc.procedure != "sp_executesql") {
      sink.Message({2812, 62, 16, "Could not find stored procedure '" + rpc.procedure + "'.", "", 1});
      return;
    }
    // A statement "echo ..." echoes every parameter after the statement and its
    // declaration (output ints come back +1); any other statement runs as a batch.
    std::string statement = rpc.parameters.empty() ? "" : rpc.parameters[0].value.s;
    // rfind at position 0 tests for the prefix only. Any statement not starting with "echo" runs
    // through Run exactly as a batch would.
    if (statement.rfind("echo", 0) != 0) {
      Run(statement, sink);
      sink.ReturnStatus(0);
      return;
    }
    std::vector<ColumnInfo> columns;
    std::vector<Value> row;
    // The loop starts at index 2, after the statement and its declaration. Each later parameter
    // becomes a column named after it and typed by its own type info. For example, statement,
    // declaration and @a=5 give one column @a, one row holding 5, and a Done with count 1.
    for (size_t i = 2; i < rpc.parameters.size(); ++i) {
      ColumnInfo c = rpc.parameters[i].type;
      c.name = rpc.parameters[i].name;
      columns.push_back(c);
      row.push_back(rpc.parameters[i].value);
    }
    // With no parameters past the declaration, no result set or Done is sent, only the outputs and
    // the status.
    if (!columns.empty()) {
      sink.BeginResultSet(columns);
      sink.Row(row);
      sink.EndResultSet();
      sink.Done({true, 1, false, true});
    }
    // Each output parameter is sent back. Ints are incremented, and values of any other kind
    // return unchanged.
    for (const sql::RpcParameter& p : rpc.parameters) {
      if (!p.output) continue;
      Value v = p.value;
      if (v.kind == Value::Kind::Int) v.i += 1;
      sink.OutputParameter(p.name, p.type, v);
    }
    sink.ReturnStatus(0);
  }

  // Sleep and Rows poll the flag, so a cancel that arrives while they run cuts them short.
  void Cancel() override {
    cancelled_ = true;
    engine_.RecordCancel();
  }

 private:
  void Single(sql::ResultSink& sink, const ColumnInfo& column, const Value& value) {
    sink.BeginResultSet({column});
    sink.Row({value});
    sink.EndResultSet();
    sink.Done({true, 1, false, false});
  }

  // The deadline is checked every 5 ms, so "SLEEP 100" polls about twenty times. A cancel returns
  // at once and sends nothing to the sink: no result set and no Done.
  void Sleep(int ms, sql::ResultSink& sink) {
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (std::chrono::steady_clock::now() < until) {
      if (cancelled_) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    Single(sink, Col("slept", SqlType::Int), Value::Int(ms));
  }

  // A cancel stops the rows, but the result set is still closed. The Done reports the requested n,
  // not the number of rows actually sent.
  void Rows(int n, sql::ResultSink& sink) {
    sink.BeginResultSet({Col("n", SqlType::Int), Col("text", SqlType::NVarChar, 100)});
    for (int i = 1; i <= n && !cancelled_; ++i) sink.Row({Value::Int(i), Value::Text("row " + std::to_string(i))});
    sink.EndResultSet();
    sink.Done({true, n, false, false});
  }

  // One column for each supported type. The row of sample values is followed by a second row of
  // default-constructed values.
  void Types(sql::ResultSink& sink) {
    std::vector<ColumnInfo> cols = {
        Col("i", SqlType::Int), Col("bi", SqlType::BigInt), Col("si", SqlType::SmallInt),
        Col("ti", SqlType::TinyInt), Col("b", SqlType::Bit), Col("f", SqlType::Float),
        Col("r", SqlType::Real), Col("num", SqlType::Numeric), Col("m", SqlType::Money),
        Col("dt", SqlType::DateTime), Col("c", SqlType::Char, 5), Col("vc", SqlType::VarChar, 20),
        Col("nc", SqlType::NChar, 3), Col("nvc", SqlType::NVarChar, 20),
        Col("vcmax", SqlType::VarChar, sql::kMaxSize), Col("nvcmax", SqlType::NVarChar, sql::kMaxSize),
        Col("bin", SqlType::Binary, 2), Col("vb", SqlType::VarBinary, 10),
        Col("vbmax", SqlType::VarBinary, sql::kMaxSize), Col("g", SqlType::UniqueIdentifier),
        Col("v", SqlType::SqlVariant)};
    sink.BeginResultSet(cols);
    sink.Row({Value::Int(-7), Value::Int(5000000000LL), Value::Int(-300), Value::Int(200), Value::Int(1),
              Value::Float(1.5), Value::Float(0.25), Value::Text("-12.3400"), Value::Text("19.9900"),
              Value::Text("2006-03-04 05:06:07.123"), Value::Text("ab   "), Value::Text("caf\xC3\xA9"),
              Value::Text("xyz"), Value::Text("\xE2\x82\xAC" "uro"), Value::Text(std::string(9000, 'v')),
              Value::Text(std::string(5000, 'n')), Value::Binary("\x01\x02"), Value::Binary("\xDE\xAD"),
              Value::Binary(std::string(10000, '\x5A')), Value::Text("6F9619FF-8B86-D011-B42D-00C04FC964FF"),
              Value::Text("8.00.2039")});
    sink.Row(std::vector<Value>(cols.size()));
    sink.EndResultSet();
    sink.Done({true, 2, false, false});
  }

  // Nested BEGINs raise the count, but only the first one reports a change. COMMIT and ROLLBACK
  // end everything at once and report only when a transaction was open. For example, BEGIN, BEGIN,
  // COMMIT gives TransactionChanged(true,false) and then (false,true). A ROLLBACK with nothing
  // open gives only the Done.
  void Transaction(const std::string& verb, const std::string& arg, sql::ResultSink& sink) {
    (void)arg;
    if (verb == "BEGIN") {
      if (trancount_++ == 0) sink.TransactionChanged(true, false);
    } else if (trancount_ > 0) {
      trancount_ = 0;
      sink.TransactionChanged(false, verb == "COMMIT");
    }
    sink.Done({});
  }

  // The session keeps a reference, so the engine must outlive every session it hands out.
  FakeEngine& engine_;
  int spid_;
  std::string database_ = "master";
  std::string language_;
  int trancount_ = 0;
  std::atomic<bool> cancelled_{false};
};

}  // namespace

// The credentials are checked before the lock is taken. A rejected login fills *error with 18456
// at severity 14, returns nullptr and is not recorded, so error must not be null.
std::unique_ptr<sql::Session> FakeEngine::Login(const sql::LoginRequest& request, sql::ServerMessage* error) {
  if (request.user != "sa" || request.password != kFakePassword) {
    *error = {18456, 1, 14, "Login failed for user '" + request.user + "'.", "", 1};
    return nullptr;
  }
  std::lock_guard lock(mutex_);
  logins_.push_back(request);
  // The spid is taken under the lock, so concurrent logins get distinct numbers: 51, 52 and so on.
  return std::make_unique<FakeSession>(*this, next_spid_++, request.language);
}

// Each getter returns a copy taken under the lock, so a test can read while sessions are still
// recording.
std::vector<sql::LoginRequest> FakeEngine::logins() const {
  std::lock_guard lock(mutex_);
  return logins_;
}

std::vector<sql::RpcRequest> FakeEngine::rpcs() const {
  std::lock_guard lock(mutex_);
  return rpcs_;
}

void FakeEngine::RecordRpc(const sql::RpcRequest& rpc) {
  std::lock_guard lock(mutex_);
  rpcs_.push_back(rpc);
}

int FakeEngine::cancels() const {
  std::lock_guard lock(mutex_);
  return cancels_;
}

void FakeEngine::RecordCancel() {
  std::lock_guard lock(mutex_);
  ++cancels_;
}

}  // namespace standin::tds::testing
