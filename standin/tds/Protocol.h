#pragma once
// Numbers of the TDS 7.4 wire protocol that the stand-in speaks. Layouts of what is
// sent are in PROTOCOL.md beside this file.
#include <cstdint>

namespace standin::tds {

// Packet header: type, status, length (big-endian, header included), spid, id, window.
constexpr size_t kHeaderSize = 8;
constexpr size_t kMinPacketSize = 512;
constexpr size_t kMaxPacketSize = 32767;
constexpr size_t kDefaultPacketSize = 4096;

enum PacketType : uint8_t {
  kSqlBatch = 0x01,
  kRpc = 0x03,
  kTabularResult = 0x04,
  kAttention = 0x06,
  kBulkLoad = 0x07,
  kTransactionManager = 0x0E,
  kLogin7 = 0x10,
  kSspi = 0x11,
  kPreLogin = 0x12,
};

enum PacketStatus : uint8_t {
  kEndOfMessage = 0x01,
  kIgnore = 0x02,
  kResetConnection = 0x08,
  kResetConnectionSkipTran = 0x10,
};

enum Token : uint8_t {
  kReturnStatus = 0x79,
  kColMetadata = 0x81,
  kError = 0xAA,
  kInfo = 0xAB,
  kReturnValue = 0xAC,
  kLoginAck = 0xAD,
  kRow = 0xD1,
  kNbcRow = 0xD2,
  kEnvChange = 0xE3,
  kDone = 0xFD,
  kDoneProc = 0xFE,
  kDoneInProc = 0xFF,
};

enum DoneStatus : uint16_t {
  kDoneFinal = 0x00,
  kDoneMore = 0x01,
  kDoneError = 0x02,
  kDoneInTransaction = 0x04,
  kDoneCount = 0x10,
  kDoneAttention = 0x20,
};

enum EnvChangeType : uint8_t {
  kEnvDatabase = 1,
  kEnvLanguage = 2,
  kEnvPacketSize = 4,
  kEnvCollation = 7,
  kEnvBeginTransaction = 8,
  kEnvCommitTransaction = 9,
  kEnvRollbackTransaction = 10,
  kEnvResetAck = 18,  // the session was reset as the request's first packet asked
};

// Data types on the wire (TYPE_INFO first byte).
enum WireType : uint8_t {
  kNull = 0x1F,
  kImage = 0x22,
  kText = 0x23,
  kGuid = 0x24,
  kIntN = 0x26,
  kDateN = 0x28,
  kTimeN = 0x29,
  kDateTime2N = 0x2A,
  kDateTimeOffsetN = 0x2B,
  kInt1 = 0x30,
  kBit = 0x32,
  kInt2 = 0x34,
  kInt4 = 0x38,
  kDateTime4 = 0x3A,
  kFloat4 = 0x3B,
  kMoney = 0x3C,
  kDateTime = 0x3D,
  kFloat8 = 0x3E,
  kVariant = 0x62,
  kNText = 0x63,
  kBitN = 0x68,
  kDecimalN = 0x6A,
  kNumericN = 0x6C,
  kFloatN = 0x6D,
  kMoneyN = 0x6E,
  kDateTimeN = 0x6F,
  kMoney4 = 0x7A,
  kInt8 = 0x7F,
  kBigVarBinary = 0xA5,
  kBigVarChar = 0xA7,
  kBigBinary = 0xAD,
  kBigChar = 0xAF,
  kNVarChar = 0xE7,
  kNChar = 0xEF,
};

constexpr uint16_t kMaxLengthMarker = 0xFFFF;        // (max) column: value sent as PLP
constexpr uint64_t kPlpNull = 0xFFFFFFFFFFFFFFFFull;
constexpr uint64_t kPlpUnknownLength = 0xFFFFFFFFFFFFFFFEull;
constexpr uint32_t kVariantMaxLength = 8009;

// SQL_Latin1_General_CP1_CI_AS: LCID 0x0409, case/accent/kana/width flags, sort id 52.
constexpr uint8_t kDefaultCollation[5] = {0x09, 0x04, 0xD0, 0x00, 0x34};

// TDS 7.4 as LOGINACK carries it (big-endian).
constexpr uint32_t kTdsVersion74 = 0x74000004;

// Well-known procedure ids of an RPC request.
enum ProcId : uint16_t {
  kSpCursor = 1, kSpCursorOpen = 2, kSpCursorPrepare = 3, kSpCursorExecute = 4,
  kSpCursorPrepExec = 5, kSpCursorUnprepare = 6, kSpCursorFetch = 7, kSpCursorOption = 8,
  kSpCursorClose = 9, kSpExecuteSql = 10, kSpPrepare = 11, kSpExecute = 12,
  kSpPrepExec = 13, kSpPrepExecRpc = 14, kSpUnprepare = 15,
};

// Pre-login option tokens and the encryption answer.
enum PreLoginOption : uint8_t {
  kPreLoginVersion = 0, kPreLoginEncryption = 1, kPreLoginInstance = 2,
  kPreLoginThreadId = 3, kPreLoginMars = 4, kPreLoginTerminator = 0xFF,
};
enum Encryption : uint8_t { kEncryptOff = 0, kEncryptOn = 1, kEncryptNotSupported = 2, kEncryptRequired = 3 };

}  // namespace standin::tds
