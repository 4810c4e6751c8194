#pragma once
// The virtual device protocol: how a backup program (the client) and SQL Server (the
// server) share one device set with one device. Both sides live on the same machine;
// every field is in host byte order (little-endian on every machine this runs on).
//
// Transport
//   A Unix socket of type SOCK_SEQPACKET (one record per message) in the kernel's
//   abstract namespace, named
//     arkwell-vdevice:<runtime folder>/<INSTANCE>/<device-set name>
//   or, when that is longer than a socket address holds (107 bytes), "arkwell#" and the
//   32 hex digits of its 128-bit BLAKE2b digest (platform::FittingAbstractName), so that
//   no runtime folder or name is too long. <runtime folder> is platform::RuntimeDir();
//   <INSTANCE> is the SQL Server instance in upper case, "MSSQLSERVER" for the default
//   instance. The client creates the set: it binds and listens, and keeps the name bound
//   until the set ends. The server opens the set by connecting. Since any account may
//   bind an abstract name, each side admits the other only when its SO_PEERCRED uid is
//   root or the side's own uid, or the two share a group: the peer's group is one of the
//   side's groups, or the side's group one of the peer's (SO_PEERGROUPS). The packages
//   make the stand-in's account a member of the agent's group `arkwell`.
//
// Exchange
//   server -> client  OpenMessage, carrying one file descriptor (SCM_RIGHTS): a sealed
//                     memfd of at least bufferCount * maxTransferSize bytes, the shared
//                     buffer area. Buffer i starts at byte i * maxTransferSize.
//   client -> server  AcceptMessage: result 0 when the configuration is taken, else a
//                     failing device result; the client closes the connection after a
//                     refusal.
//   server -> client  CommandMessage, any number; the client serves them in order and
//   client -> server  CompletionMessage, one per command, in the same order.
//   server -> client  CloseMessage: the statement ended; the device is closed.
//   either way        AbortMessage: the operation is abandoned.
//   A side that closes its socket without CloseMessage counts as an abort.
//
// Data of a read command (server reads from the device) is placed by the client in the
// command's buffer before its completion; data of a write command is in the buffer when
// the command arrives. Nothing else travels in the buffers.
//
// A server that writes ends with a flush command (no data) after the last write has
// completed, and only then sends CloseMessage; a failing completion of the flush fails
// the statement.
#include <cstddef>
#include <cstdint>

namespace vdevice {

// Results of the device calls on both sides: 0 for success, else a failing code.
using DeviceResult = std::uint32_t;
constexpr DeviceResult kDeviceOk = 0;
constexpr DeviceResult kDeviceTimeout = 0x80770003;  // a wait ran out
constexpr DeviceResult kDeviceAbort = 0x80770004;    // abandoned, or the peer vanished
constexpr DeviceResult kDeviceClose = 0x8077000E;    // the server closed the device
// Failures of our own; the Tapster loop treats them all as "any other failure".
constexpr DeviceResult kDeviceInvalid = 0x80770101;   // a name or argument is unusable
constexpr DeviceResult kDeviceExists = 0x80770102;    // a set of that name is live
constexpr DeviceResult kDeviceProtocol = 0x80770103;  // the peer broke the protocol
constexpr DeviceResult kDeviceSystem = 0x80770104;    // the OS refused a call
constexpr DeviceResult kDeviceNotOpen = 0x80770105;   // the call needs an earlier step

// Command codes.
constexpr std::uint32_t kCommandRead = 1;        // server reads: the client fills the buffer
constexpr std::uint32_t kCommandWrite = 2;       // server writes: the client takes the buffer
constexpr std::uint32_t kCommandClearError = 3;  // forget an earlier failing completion
// The server has written everything: the client completes it only once all the data it
// took is stored durably, so that a backup never counts as done on data still in memory.
constexpr std::uint32_t kCommandFlush = 11;

// Completion codes (the operating system's error numbers).
constexpr std::uint32_t kCompletionSuccess = 0;
constexpr std::uint32_t kCompletionHandleEof = 38;
constexpr std::uint32_t kCompletionNotSupported = 50;
constexpr std::uint32_t kCompletionDiskFull = 112;
constexpr std::uint32_t kCompletionOperationAborted = 995;

constexpr std::size_t kMaxDeviceSetName = 48;  // characters
constexpr std::size_t kMaxDeviceSetNameBytes = 4 * kMaxDeviceSetName;  // in UTF-8
constexpr const char* kDefaultInstance = "MSSQLSERVER";
constexpr std::size_t kMaxInstanceName = 16;

// Limits the client enforces on a configuration (a larger one is refused).
constexpr std::uint32_t kMinBlockSize = 512;
constexpr std::uint32_t kMaxBlockSize = 65536;
constexpr std::uint32_t kMaxTransferLimit = 4u << 20;
constexpr std::uint32_t kMaxBufferCount = 64;

constexpr std::uint32_t kProtocolMagic = 0x44564B41;  // "AKVD"
constexpr std::uint16_t kProtocolVersion = 1;

enum class MessageType : std::uint16_t {
  kOpen = 1,
  kAccept = 2,
  kCommand = 3,
  kCompletion = 4,
  kClose = 5,
  kAbort = 6,
};

// First 8 bytes of every record.
struct MessageHeader {
  std::uint32_t magic;    // kProtocolMagic
  std::uint16_t version;  // kProtocolVersion
  std::uint16_t type;     // MessageType
};
static_assert(sizeof(MessageHeader) == 8);

// 224 bytes. The server's configuration, taken from its statement.
struct OpenMessage {
  MessageHeader header;
  std::uint32_t deviceCount;      // always 1
  std::uint32_t blockSize;        // power of two, kMinBlockSize..kMaxBlockSize
  std::uint32_t maxTransferSize;  // multiple of blockSize, at most kMaxTransferLimit
  std::uint32_t bufferCount;      // 1..kMaxBufferCount
  char setName[kMaxDeviceSetNameBytes + 8];  // NUL-terminated UTF-8; names the set
};
static_assert(sizeof(OpenMessage) == 224);

// 16 bytes.
struct AcceptMessage {
  MessageHeader header;
  std::uint32_t result;  // DeviceResult
  std::uint32_t reserved;
};
static_assert(sizeof(AcceptMessage) == 16);

// 32 bytes.
struct CommandMessage {
  MessageHeader header;
  std::uint32_t commandId;  // counts up from 1 per set
  std::uint32_t code;       // command code
  std::uint32_t buffer;     // buffer index, < bufferCount (0 for commands without data)
  std::uint32_t size;       // bytes to move, <= maxTransferSize (0 without data)
  std::uint64_t position;   // device position; 0 from a streaming server
};
static_assert(sizeof(CommandMessage) == 32);

// 32 bytes.
struct CompletionMessage {
  MessageHeader header;
  std::uint32_t commandId;         // the command completed
  std::uint32_t completionCode;    // kCompletion*
  std::uint32_t bytesTransferred;  // <= the command's size
  std::uint32_t reserved;
  std::uint64_t position;
};
static_assert(sizeof(CompletionMessage) == 32);

// Close and abort carry the header only.

}  // namespace vdevice
