/*
 * Encodes the server's response tokens into a WireWriter, covering environment changes, messages,
 * login acknowledgement, done, column metadata, rows, return status and output parameters. Column
 * type descriptions and values are delegated to WriteTypeInfo and WriteValue. A row therefore
 * decodes correctly only when it is written with the same column list as the COLMETADATA sent
 * before it.
 */
#include "standin/tds/Tokens.h"

#include "standin/tds/Protocol.h"
#include "standin/tds/TypeCodec.h"

namespace standin::tds {

namespace {

// Writes a token whose body starts with a 2-byte length, filled in after the body.
template <typename Body>
void WithLength(WireWriter& out, uint8_t token, Body body) {
  out.U8(token);
  // The slot offset is taken before the placeholder, so the patched length counts only the body,
  // not the token byte or the two length bytes. A body longer than 65535 bytes is recorded as
  // 0xFFFF.
  size_t at = out.size();
  out.U16(0);
  body();
  size_t length = out.size() - at - 2;
  out.PatchU16(at, static_cast<uint16_t>(length > 0xFFFF ? 0xFFFF : length));
}

std::string CappedUtf16(const std::string& utf8, size_t max_units) {
  // max_units counts UTF-16 units of two bytes each, so 30000 units keep at most 60000 bytes of
  // text.
  std::string u = Utf8ToUtf16(utf8);
  if (u.size() > max_units * 2) u.resize(max_units * 2);
  return u;
}

}  // namespace

void WriteEnvChange(WireWriter& out, uint8_t type, const std::string& new_value, const std::string& old_value) {
  WithLength(out, kEnvChange, [&] {
    out.U8(type);
    out.BVarChar(new_value);
    out.BVarChar(old_value);
  });
}

void WriteEnvChangeBytes(WireWriter& out, uint8_t type, std::string_view new_value, std::string_view old_value) {
  WithLength(out, kEnvChange, [&] {
    out.U8(type);
    // Each side here is a one-byte byte count followed by the raw bytes.
    out.U8(static_cast<uint8_t>(new_value.size()));
    out.Bytes(new_value);
    out.U8(static_cast<uint8_t>(old_value.size()));
    out.Bytes(old_value);
  });
}

void WriteMessage(WireWriter& out, const sql::ServerMessage& m, const std::string& server_name) {
  // The token length is 16 bits: a text is cut so that the whole token fits.
  std::string text = CappedUtf16(m.text, 30000);
  // The text length field below counts UTF-16 units, which is why the byte size is halved.
  WithLength(out, m.severity > 10 ? kError : kInfo, [&] {
    out.U32(static_cast<uint32_t>(m.number));
    out.U8(static_cast<uint8_t>(m.state));
    out.U8(static_cast<uint8_t>(m.severity));
    out.U16(static_cast<uint16_t>(text.size() / 2));
    out.Bytes(text);
    out.BVarChar(server_name);
    out.BVarChar(m.procedure);
    out.U32(static_cast<uint32_t>(m.line));
  });
}

void WriteLoginAck(WireWriter& out, uint32_t tds_version, const std::string& program, uint32_t program_version) {
  WithLength(out, kLoginAck, [&] {
    out.U8(1);  // interface: T-SQL
    out.U32BigEndian(tds_version);
    out.BVarChar(program);
    out.U32BigEndian(program_version);
  });
}

void WriteDone(WireWriter& out, uint8_t token, uint16_t status, uint16_t command, uint64_t count) {
  // This token has a fixed size and no length prefix: status, the current command, then a 64-bit
  // row count. The caller picks which done token.
  out.U8(token);
  out.U16(status);
  out.U16(command);
  out.U64(count);
}

void WriteColMetadata(WireWriter& out, const std::vector<sql::ColumnInfo>& columns) {
  out.U8(kColMetadata);
  out.U16(static_cast<uint16_t>(columns.size()));
  for (const sql::ColumnInfo& c : columns) {
    out.U32(0);                               // user type
    out.U16((c.nullable ? 0x0001 : 0x0000) | (c.updatable ? 0x0008 : 0x0000));  // flags: nullable, updatable
    WriteTypeInfo(out, c);
    out.BVarChar(c.name);
  }
}

void WriteRow(WireWriter& out, const std::vector<sql::ColumnInfo>& columns, const std::vector<sql::Value>& values) {
  static const sql::Value kNull;
  // Indexes past the end of `values` read the shared static NULL, so a short row sends trailing
  // NULLs.
  auto value = [&](size_t i) -> const sql::Value& { return i < values.size() ? values[i] : kNull; };
  bool any_null = false;
  // A single NULL anywhere in the row switches the whole row to NBCROW.
  for (size_t i = 0; i < columns.size(); ++i) any_null = any_null || value(i).is_null();
  if (!any_null) {
    out.U8(kRow);
    for (size_t i = 0; i < columns.size(); ++i) WriteValue(out, columns[i], value(i));
    return;
  }
  out.U8(kNbcRow);
  // There is one bit per column, rounded up to whole bytes, and column i sets bit i%8 of byte i/8.
  // For example, 10 columns take 2 bytes, and a NULL in column 9 sets bit 1 of byte 1. NULL
  // columns then send no value bytes at all.
  std::string bitmap((columns.size() + 7) / 8, '\0');
  for (size_t i = 0; i < columns.size(); ++i) {
    if (value(i).is_null()) bitmap[i / 8] = static_cast<char>(bitmap[i / 8] | 1 << (i % 8));
  }
  out.Bytes(bitmap);
  for (size_t i = 0; i < columns.size(); ++i) {
    if (!value(i).is_null()) WriteValue(out, columns[i], value(i));
  }
}

void WriteReturnStatus(WireWriter& out, int32_t status) {
  out.U8(kReturnStatus);
  out.U32(static_cast<uint32_t>(status));
}

void WriteReturnValue(WireWriter& out, uint16_t ordinal, const std::string& name, const sql::ColumnInfo& type,
                      const sql::Value& value) {
  out.U8(kReturnValue);
  out.U16(ordinal);
  // A leading '@' is added unless the name is empty or already has one, so "x" goes out as "@x".
  out.BVarChar(name.empty() || name[0] == '@' ? name : "@" + name);
  out.U8(0x01);  // status: output parameter
  out.U32(0);    // user type
  // Only the nullable flag is set, and the value follows its type info directly.
  out.U16(type.nullable ? 0x0001 : 0x0000);
  WriteTypeInfo(out, type);
  WriteValue(out, type, value);
}

}  // namespace standin::tds
