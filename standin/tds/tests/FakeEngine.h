#pragma once
// A stand-in for the T-SQL engine in the front end's tests. It does not parse T-SQL: the
// first word of a batch picks a canned behaviour (see FakeEngine.cpp), so each test
// shows one wire behaviour through real clients.
#include <mutex>
#include <string>
#include <vector>

#include "standin/sql/Engine.h"

namespace standin::tds::testing {

constexpr const char* kFakePassword = "Secret#1";

class FakeEngine : public sql::Engine {
 public:
  std::unique_ptr<sql::Session> Login(const sql::LoginRequest& request, sql::ServerMessage* error) override;
  std::string server_name() const override { return "FAKEHOST"; }
  std::string product_version() const override { return "9.00.1399.06"; }

  // Every login the engine accepted, in order, as it saw them.
  std::vector<sql::LoginRequest> logins() const;
  // Every RPC the sessions received, in order, as the engine saw it.
  std::vector<sql::RpcRequest> rpcs() const;
  void RecordRpc(const sql::RpcRequest& rpc);
  int cancels() const;
  void RecordCancel();

 private:
  mutable std::mutex mutex_;
  std::vector<sql::LoginRequest> logins_;
  std::vector<sql::RpcRequest> rpcs_;
  int next_spid_ = 51;
  int cancels_ = 0;
};

}  // namespace standin::tds::testing
