#include "standin/tds/Requests.h"

#include <iterator>

#include "standin/tds/Protocol.h"
#include "standin/tds/TypeCodec.h"
#include "standin/tds/Wire.h"

namespace standin::tds {

std::string_view SkipAllHeaders(std::string_view payload) {
  WireReader in(payload);
  uint32_t total = in.U32();
  // Clients before 7.2 send no headers; their text starts here. A total below 4 or past
  // the payload cannot be headers.
  if (total < 4 || total > payload.size()) throw ProtocolError("ALL_HEADERS length beyond the message");
  WireReader headers(payload.substr(4, total - 4));
  while (!headers.at_end()) {
    uint32_t length = headers.U32();
    if (length < 6 || length - 4 > headers.remaining()) throw ProtocolError("header length beyond ALL_HEADERS");
    headers.Skip(length - 4);
  }
  return payload.substr(total);
}

std::string ParseSqlBatch(std::string_view payload) {
  std::string_view text = SkipAllHeaders(payload);
  if (text.size() % 2 != 0) throw ProtocolError("batch text of an odd number of bytes");
  return Utf16ToUtf8(text);
}

const char* ProcedureName(uint16_t id) {
  static constexpr const char* kNames[] = {
      nullptr, "sp_cursor", "sp_cursoropen", "sp_cursorprepare", "sp_cursorexecute",
      "sp_cursorprepexec", "sp_cursorunprepare", "sp_cursorfetch", "sp_cursoroption",
      "sp_cursorclose", "sp_executesql", "sp_prepare", "sp_execute", "sp_prepexec",
      "sp_prepexecrpc", "sp_unprepare"};
  return id < std::size(kNames) ? kNames[id] : nullptr;
}

namespace {

constexpr uint8_t kBatchFlag = 0x80;
constexpr uint8_t kBatchFlag72 = 0xFF;
constexpr uint8_t kNoExecFlag = 0xFE;

sql::RpcRequest ParseOneRpc(WireReader& in) {
  sql::RpcRequest rpc;
  uint16_t name_length = in.U16();
  if (name_length == 0xFFFF) {
    uint16_t id = in.U16();
    const char* name = ProcedureName(id);
    if (!name) throw ProtocolError("unknown procedure id " + std::to_string(id));
    rpc.procedure = name;
  } else {
    rpc.procedure = in.Utf16(name_length);
  }
  in.U16();  // option flags (recompile, no metadata): nothing to do
  while (!in.at_end()) {
    uint8_t next = in.U8();
    if (next == kBatchFlag || next == kBatchFlag72 || next == kNoExecFlag) break;
    sql::RpcParameter p;
    p.name = in.Utf16(next);
    uint8_t status = in.U8();
    p.output = status & 0x01;
    ReadParameter(in, &p.type, &p.value);
    rpc.parameters.push_back(std::move(p));
  }
  return rpc;
}

}  // namespace

std::vector<sql::RpcRequest> ParseRpc(std::string_view payload) {
  WireReader in(SkipAllHeaders(payload));
  std::vector<sql::RpcRequest> requests;
  while (!in.at_end()) requests.push_back(ParseOneRpc(in));
  if (requests.empty()) throw ProtocolError("RPC message without a procedure");
  return requests;
}

namespace {

// A transaction's name: a length in bytes, then UTF-16.
std::string TransactionName(WireReader& in) {
  uint8_t bytes = in.U8();
  if (bytes % 2 != 0) throw ProtocolError("transaction name of an odd number of bytes");
  return Utf16ToUtf8(in.Bytes(bytes));
}

// The statement with the client's name in brackets, so that a name stays one name.
std::string Named(const char* statement, const std::string& name) {
  if (name.empty()) return statement;
  std::string quoted = "[";
  for (char c : name) quoted += c == ']' ? std::string("]]") : std::string(1, c);
  return std::string(statement) + " " + quoted + "]";
}

// Level 0 keeps the session's; the others set it for this and later transactions.
std::string IsolationLevel(uint8_t level) {
  static const char* const kLevels[] = {"READ UNCOMMITTED", "READ COMMITTED", "REPEATABLE READ", "SERIALIZABLE",
                                        "SNAPSHOT"};
  if (level == 0) return "";
  if (level > std::size(kLevels)) throw ProtocolError("transaction request with an unknown isolation level");
  return std::string("SET TRANSACTION ISOLATION LEVEL ") + kLevels[level - 1] + "; ";
}

std::string Begin(WireReader& in) {
  std::string level = IsolationLevel(in.U8());
  return level + Named("BEGIN TRANSACTION", TransactionName(in));
}

}  // namespace

std::string ParseTransactionRequest(std::string_view payload) {
  WireReader in(SkipAllHeaders(payload));
  constexpr uint16_t kBegin = 5, kCommit = 7, kRollback = 8, kSave = 9;
  uint16_t type = in.U16();
  switch (type) {
    case kBegin: return Begin(in);
    case kSave: return Named("SAVE TRANSACTION", TransactionName(in));
    case kCommit:
    case kRollback: {
      std::string sql = Named(type == kCommit ? "COMMIT TRANSACTION" : "ROLLBACK TRANSACTION", TransactionName(in));
      uint8_t flags = in.at_end() ? 0 : in.U8();
      // fBeginXact: the next one starts at once, with the level and name that follow when given.
      if (flags & 0x01) sql += "; " + (in.at_end() ? std::string("BEGIN TRANSACTION") : Begin(in));
      return sql;
    }
    default: throw ProtocolError("transaction request of an unsupported type");
  }
}

}  // namespace standin::tds
