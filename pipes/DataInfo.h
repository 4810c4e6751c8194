#pragma once
// One message of the command pipes and the list of messages an endpoint received.
// Message text layout: FORMAT.md. Not thread-safe by themselves; TCommunication guards
// its list.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pipes/CommandParser.h"
#include "platform/PipeAccess.h"

namespace pipes {

enum TMessageKind : uint8_t {
  mkCommand = 0,  // a command text
  mkText = 1,     // a plain text reply
  mkXml = 2,      // an XML reply
};

inline constexpr size_t SenderFieldWidth = 40;   // positions 1-40: the sender's pipe
inline constexpr size_t MessageHeaderWidth = 46;  // sender, code, kind, last-piece flag
inline constexpr size_t MessageChunkSize = 8000;  // payload characters per message
inline constexpr int MinMessageCode = -999;       // a code must fit its four positions
inline constexpr int MaxMessageCode = 9999;
inline constexpr size_t CommandIdWidth = 32;      // hex digits of a command's id

class TDataInfo {
 public:
  std::string FSender;         // the sender's pipe, where the answer goes
  int FCode = 0;               // 0 success, negative failure
  uint8_t FKind = mkCommand;   // a TMessageKind
  bool FLast = true;           // True on the last piece of a text
  std::string FData;           // the payload; for a command the whole command text
  uint8_t FCommand = ciNone;   // the TCommandId of a command
  TCommandParams FParams;      // the command's parameters, [1..10]
  int FParamCount = 0;         // 0 outside parsing
  bool FDone = false;          // set by the receiver once the request is answered
  std::string FCommandId;      // a command's id; a reply carries its command's; "" for none
  platform::PipePeer FPeer;    // of a received message: its sender, as the kernel says (pid 0: unknown)

  // Fills the message from a received message text. False, leaving the message
  // unusable, when the code or kind field is not a number.
  bool FromText(const std::string& text);
  // Positions 41 onwards of the message text: code, kind, flag and payload.
  std::string ToText() const;
  // FData := text; fills FParams and FCommand.
  void ParseCommand(const std::string& text);
  // Copies every field of `source`.
  void Assign(const TDataInfo& source);
};

// Right-aligns `name` in the 40-character sender field.
std::string FormatSenderField(const std::string& name);

// A new random command id: CommandIdWidth upper-case hex digits. Thread-safe.
std::string NewCommandId();
// A record's trailer carrying command id `id` (FORMAT.md), and the id a trailer carries
// ("" when it carries none).
std::string IdTrailer(const std::string& id);
std::string IdOfTrailer(const std::string& trailer);

// The messages of an endpoint in arrival order; owns them. An item stays at its
// address until Clear.
class TRreceivedList {
 public:
  TDataInfo* Add();
  void Clear();
  size_t Count() const { return FItems.size(); }
  TDataInfo* Items(size_t index) const { return FItems.at(index).get(); }

 private:
  std::vector<std::unique_ptr<TDataInfo>> FItems;
};

}  // namespace pipes
