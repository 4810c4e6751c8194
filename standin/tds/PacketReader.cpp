#include "standin/tds/PacketReader.h"

#include "standin/tds/Protocol.h"

namespace standin::tds {

bool PacketReader::Feed(std::string_view bytes) {
  if (!error_.empty()) return false;
  pending_.append(bytes);
  size_t used = 0;
  while (pending_.size() - used >= kHeaderSize) {
    auto length = static_cast<size_t>(static_cast<uint8_t>(pending_[used + 2]) << 8 |
                                      static_cast<uint8_t>(pending_[used + 3]));
    if (length < kHeaderSize) {
      error_ = "packet length below the header size";
      return false;
    }
    if (pending_.size() - used < length) break;
    if (!TakePacket(std::string_view(pending_).substr(used, length))) return false;
    used += length;
  }
  pending_.erase(0, used);
  return true;
}

bool PacketReader::TakePacket(std::string_view packet) {
  auto type = static_cast<uint8_t>(packet[0]);
  auto status = static_cast<uint8_t>(packet[1]);
  std::string_view body = packet.substr(kHeaderSize);
  // The packets of one message share one type; an interleaved request breaks the framing.
  if (partial_ && partial_->type != type) {
    error_ = "a message mixes packet types";
    return false;
  }
  if (!partial_) partial_ = Message{type, status, {}};
  if (partial_->payload.size() + body.size() > max_message_) {
    error_ = "message larger than the server accepts";
    return false;
  }
  partial_->payload.append(body);
  // The reset flags ride on a request's first packet; end-of-message on its last.
  partial_->status = static_cast<uint8_t>(status | (partial_->status & (kResetConnection | kResetConnectionSkipTran)));
  if (status & kEndOfMessage) {
    // A message the client marked to be ignored is dropped whole; it still gets its answer.
    if (status & kIgnore) {
      partial_->payload.clear();
      partial_->ignored = true;
    }
    ready_.push_back(std::move(*partial_));
    partial_.reset();
  }
  return true;
}

std::optional<Message> PacketReader::Next() {
  if (ready_.empty()) return std::nullopt;
  Message m = std::move(ready_.front());
  ready_.pop_front();
  return m;
}

}  // namespace standin::tds
