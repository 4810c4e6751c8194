#pragma once
// The texts the TDS front end sends or logs itself; the engine owns every other message.
namespace standin::tds::messages {

constexpr const char* kChangedDatabase = "Changed database context to '%s'.";
constexpr int kChangedDatabaseNumber = 5701;
constexpr const char* kChangedLanguage = "Changed language setting to %s.";
constexpr int kChangedLanguageNumber = 5703;

constexpr int kProtocolErrorNumber = 4002;
constexpr const char* kProtocolError =
    "The incoming tabular data stream (TDS) protocol stream is incorrect. The stream ended unexpectedly.";
constexpr int kRpcErrorNumber = 8009;
constexpr const char* kRpcError =
    "The incoming tabular data stream (TDS) remote procedure call (RPC) protocol stream is incorrect. %s";
constexpr const char* kUnsupportedRequest = "The request type is not supported by this server.";
constexpr int kEncryptionRequiredNumber = 17832;
constexpr const char* kEncryptionRequired =
    "The login packet used to open the connection is structurally invalid; the connection has been closed. Encryption is not supported by this server.";
constexpr int kPreparedHandleNumber = 8179;
constexpr const char* kPreparedHandle = "Could not find prepared statement with handle %d.";

}  // namespace standin::tds::messages
