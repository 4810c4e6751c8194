/*
 * Turns a bulk-load payload into column descriptions and rows by walking its tokens in order: one
 * COLMETADATA, then ROW tokens, with DONE tokens skipped. For each column the raw TYPE_INFO bytes
 * are kept, and each ROW value is sliced out and put after those bytes. ReadParameter can then
 * decode the joined bytes as a single parameter. A ROW before any column metadata, a second
 * COLMETADATA or any other token throws ProtocolError.
 */
#include "standin/tds/BulkLoad.h"

#include "standin/tds/Protocol.h"
#include "standin/tds/TypeCodec.h"
#include "standin/tds/Wire.h"

namespace standin::tds {
namespace {

constexpr size_t kCollationBytes = 5;

// One column of the COLMETADATA: its TYPE_INFO bytes, read again for each value.
struct BulkColumn {
  std::string type_info;
  uint8_t wire = 0;
  bool plp = false;
};

// The TYPE_INFO at `in`, consumed; its bytes as they stand.
BulkColumn ReadTypeInfo(WireReader& in) {
  // A copy taken before reading: once the type is read, start.Bytes(start.remaining() -
  // in.remaining()) returns exactly the bytes consumed, e.g. two for kIntN (type byte plus length
  // byte).
  WireReader start = in;
  BulkColumn c;
  c.wire = in.U8();
  switch (c.wire) {
    case kInt1: case kInt2: case kInt4: case kInt8: case kBit: case kFloat4: case kFloat8: case kMoney:
    case kMoney4: case kDateTime: case kDateTime4: case kDateN:
      break;
    case kIntN: case kBitN: case kFloatN: case kMoneyN: case kDateTimeN: case kGuid:
    case kTimeN: case kDateTime2N: case kDateTimeOffsetN:
      in.U8();  // length, or a time's scale
      break;
    case kNumericN: case kDecimalN:
      in.Skip(3);  // length, precision, scale
      break;
    case kBigChar: case kBigVarChar: case kNChar: case kNVarChar:
      // A maximum-length marker means the values come as PLP chunks, not with a two-byte length.
      c.plp = in.U16() == kMaxLengthMarker;
      in.Skip(kCollationBytes);
      break;
    case kBigBinary: case kBigVarBinary:
      c.plp = in.U16() == kMaxLengthMarker;
      break;
    case kText: case kNText:
      in.U32();
      in.Skip(kCollationBytes);
      break;
    case kImage: case kVariant:
      in.U32();
      break;
    default:
      throw ProtocolError("bulk load column of an unsupported type");
  }
  c.type_info = std::string(start.Bytes(start.remaining() - in.remaining()));
  return c;
}

// Only these types have values with no length prefix; ValueBytes takes their width from
// FixedWidth.
bool IsFixed(uint8_t wire) {
  switch (wire) {
    case kInt1: case kInt2: case kInt4: case kInt8: case kBit: case kFloat4: case kFloat8: case kMoney:
    case kMoney4: case kDateTime: case kDateTime4:
      return true;
    default:
      return false;
  }
}

size_t FixedWidth(uint8_t wire) {
  switch (wire) {
    case kInt1: case kBit: return 1;
    case kInt2: return 2;
    case kInt4: case kFloat4: case kMoney4: case kDateTime4: return 4;
    // The 8-byte types: kInt8, kFloat8, kMoney and kDateTime.
    default: return 8;
  }
}

// One value of a ROW, in the layout an RPC parameter's value has (a text pointer of the
// old large types is dropped), so that it reads as one.
std::string ValueBytes(WireReader& in, const BulkColumn& c) {
  WireReader start = in;
  // Returns the bytes read since `start`, so most values are passed on unchanged, length prefix
  // included.
  auto taken = [&]() { return std::string(start.Bytes(start.remaining() - in.remaining())); };
  if (IsFixed(c.wire)) {
    in.Skip(FixedWidth(c.wire));
    return taken();
  }
  if (c.plp) {
    // PLP: an 8-byte total length, then chunks each led by a 4-byte length, ending at a
    // zero-length chunk; the null marker has no chunks.
    if (in.U64() == kPlpNull) return taken();
    for (uint32_t chunk = in.U32(); chunk != 0; chunk = in.U32()) in.Skip(chunk);
    return taken();
  }
  switch (c.wire) {
    case kBigChar: case kBigVarChar: case kNChar: case kNVarChar: case kBigBinary: case kBigVarBinary: {
      uint16_t length = in.U16();
      // A length of 0xFFFF is NULL and has no bytes after it.
      if (length != 0xFFFF) in.Skip(length);
      return taken();
    }
    case kText: case kNText: case kImage: {
      // A text pointer (length, pointer, 8-byte timestamp), none for NULL, then the value.
      uint8_t pointer = in.U8();
      WireWriter out;
      // No text pointer means NULL, rewritten as a 4-byte length of 0xFFFFFFFF with no data.
      if (pointer == 0) {
        out.U32(0xFFFFFFFF);
        return std::move(out.buffer());
      }
      // Skips the pointer and its 8-byte timestamp, e.g. 24 bytes for a 16-byte pointer; only the
      // 4-byte length and the data are kept.
      in.Skip(pointer + 8u);
      uint32_t length = in.U32();
      out.U32(length);
      out.Bytes(in.Bytes(length));
      return std::move(out.buffer());
    }
    case kVariant: {
      uint32_t length = in.U32();
      in.Skip(length);
      return taken();
    }
    // The remaining types accepted by ReadTypeInfo have a one-byte length before the value.
    default: {
      uint8_t length = in.U8();
      in.Skip(length);
      return taken();
    }
  }
}

}  // namespace

sql::BulkLoadRequest ParseBulkLoad(std::string_view payload) {
  WireReader in(payload);
  sql::BulkLoadRequest request;
  std::vector<BulkColumn> columns;
  while (!in.at_end()) {
    uint8_t token = in.U8();
    if (token == kColMetadata) {
      if (!columns.empty()) throw ProtocolError("bulk load with a second COLMETADATA");
      uint16_t count = in.U16();
      // A count of 0xFFFF leaves `columns` empty, so any ROW after it throws.
      if (count == 0xFFFF) continue;  // no metadata
      for (uint16_t i = 0; i < count; ++i) {
        in.U32();  // user type
        uint16_t flags = in.U16();
        BulkColumn c = ReadTypeInfo(in);
        if (c.wire == kText || c.wire == kNText || c.wire == kImage) in.Skip(in.U16() * 2u);  // table name
        sql::ColumnInfo info;
        info.name = in.BVarChar();
        // Bit 0 of the column flags is the nullable flag.
        info.nullable = (flags & 0x0001) != 0;
        request.columns.push_back(info);
        columns.push_back(std::move(c));
      }
      continue;
    }
    if (token == kRow) {
      if (columns.empty()) throw ProtocolError("bulk load row before its COLMETADATA");
      std::vector<sql::Value> row;
      for (size_t i = 0; i < columns.size(); ++i) {
        // The column's TYPE_INFO followed by the value has the layout ReadParameter expects, so
        // every wire type is decoded by that one reader.
        std::string parameter = columns[i].type_info + ValueBytes(in, columns[i]);
        WireReader value_reader(parameter);
        sql::ColumnInfo type;
        sql::Value value;
        ReadParameter(value_reader, &type, &value);
        row.push_back(std::move(value));
      }
      request.rows.push_back(std::move(row));
      continue;
    }
    if (token == kDone) {
      // Skips up to 12 bytes, so a DONE shorter than that at the end of the payload still ends the
      // loop.
      in.Skip(in.remaining() < 12 ? in.remaining() : 12);
      continue;
    }
    throw ProtocolError("bulk load with an unexpected token");
  }
  return request;
}

}  // namespace standin::tds
