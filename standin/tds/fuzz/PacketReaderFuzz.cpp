// libFuzzer target: arbitrary bytes through the packet reader and every message parser
// that runs on what a client sends. Nothing may crash; ProtocolError is the only way out.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "standin/tds/Login.h"
#include "standin/tds/PacketReader.h"
#include "standin/tds/Protocol.h"
#include "standin/tds/Requests.h"
#include "standin/tds/Wire.h"

using namespace standin::tds;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PacketReader reader(1 << 20);
  // Feed in two pieces so that split headers are exercised too.
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  size_t half = size / 2;
  if (!reader.Feed(bytes.substr(0, half)) || !reader.Feed(bytes.substr(half))) return 0;
  while (auto m = reader.Next()) {
    try {
      switch (m->type) {
        case kPreLogin: ParsePreLogin(m->payload); break;
        case kLogin7: ParseLogin7(m->payload); break;
        case kSqlBatch: ParseSqlBatch(m->payload); break;
        case kRpc: ParseRpc(m->payload); break;
        case kTransactionManager: ParseTransactionRequest(m->payload); break;
        default: break;
      }
    } catch (const ProtocolError&) {
    }
  }
  return 0;
}
