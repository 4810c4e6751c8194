/*
 * Implements the srv_* C calls that an extended procedure makes on its SRV_PROC handle. Each C
 * entry point checks for a null handle and then forwards to a srv_proc method. Parameter calls
 * read the bound RPC parameters, numbered from 1, by turning each engine value into ODS bytes.
 * srv_paramsetoutput turns bytes back into an engine value and stores it in outputs_. Result calls
 * have an order: srv_describe collects columns, the first srv_sendrow opens the result set on the
 * sink with those columns, and srv_senddone or Finish closes it and clears the columns so the next
 * describe starts a new set.
 */
#include "standin/ods/SrvProc.h"

#include <cstring>

using standin::ods::Datum;
namespace sql = standin::sql;

namespace {

// A null pointer gives an empty name or text. SRV_NULLTERM reads up to the terminator, and a
// negative length that is not SRV_NULLTERM counts as zero.
std::string TextOf(const DBCHAR* text, int len) {
  if (text == nullptr) return "";
  return len == SRV_NULLTERM ? std::string(text) : std::string(text, static_cast<size_t>(len < 0 ? 0 : len));
}

}  // namespace

// Every parameter gets a slot in outputs_, in order. An output parameter starts with the value it
// came in with, so one the procedure never sets is returned unchanged. Other parameters stay
// nullopt.
srv_proc::srv_proc(const standin::ods::CallContext& context, const std::vector<sql::RpcParameter>& parameters,
                   sql::ResultSink& sink)
    : context_(context), sysadmin_text_(context.sysadmin ? "1" : "0"), parameters_(parameters), sink_(sink) {
  for (const auto& p : parameters_) outputs_.push_back(p.output ? std::optional(p.value) : std::nullopt);
}

// A result set still open here gets its done with the rows already sent, so a procedure that never
// calls srv_senddone still delivers its rows and count.
void srv_proc::Finish() {
  if (result_open_) SendDone(SRV_DONE_COUNT, static_cast<DBINT>(rows_sent_));
}

// Parameters are numbered from 1, as in the C API; 0, negative or past-the-end numbers give
// nullptr.
const sql::RpcParameter* srv_proc::Parameter(int n) const {
  if (n < 1 || n > static_cast<int>(parameters_.size())) return nullptr;
  return &parameters_[static_cast<size_t>(n - 1)];
}

int srv_proc::ParameterCount() const {
  // No parameters reports -1, not 0.
  return parameters_.empty() ? -1 : static_cast<int>(parameters_.size());
}

// Each out-pointer may be null and is then skipped. The bytes come from the value written with no
// length limit. A NULL writes "", so it has actual_len 0 and is_null TRUE, while an empty text
// also has length 0 but is_null FALSE. data must hold actual_len bytes; nothing is copied for zero
// length.
int srv_proc::ParamInfo(int n, BYTE* type, ULONG* max_len, ULONG* actual_len, BYTE* data, BOOL* is_null) const {
  const sql::RpcParameter* p = Parameter(n);
  if (p == nullptr) return FAIL;
  int ods_type = standin::ods::OdsTypeOf(p->type);
  auto bytes = standin::ods::WriteDatum(standin::ods::FromValue(p->value, p->type.type), ods_type, -1);
  if (!bytes) return FAIL;  // a value that does not match its own type
  if (type) *type = static_cast<BYTE>(ods_type);
  if (max_len) *max_len = standin::ods::OdsMaxLength(p->type);
  if (actual_len) *actual_len = static_cast<ULONG>(bytes->size());
  if (is_null) *is_null = p->value.is_null() ? TRUE : FALSE;
  if (data && !bytes->empty()) std::memcpy(data, bytes->data(), bytes->size());
  return SUCCEED;
}

// -1 for an unknown parameter, SRV_PARAMRETURN for one passed for output, 0 otherwise.
int srv_proc::ParamStatus(int n) const {
  const sql::RpcParameter* p = Parameter(n);
  if (p == nullptr) return -1;
  return p->output ? SRV_PARAMRETURN : 0;
}

// Only a parameter passed for output may be set. A NULL must come with length 0.
int srv_proc::ParamSetOutput(int n, const BYTE* data, ULONG len, BOOL is_null) {
  const sql::RpcParameter* p = Parameter(n);
  if (p == nullptr || !p->output) return FAIL;
  if (is_null) {
    if (len != 0) return FAIL;
    outputs_[static_cast<size_t>(n - 1)] = sql::Value::Null();
    return SUCCEED;
  }
  // For example, an Int parameter is seen as SRVINTN with max_len 4. That type is not variable, so
  // size is 4 even if len is 0.
  int ods_type = standin::ods::OdsTypeOf(p->type);
  ULONG max_len = standin::ods::OdsMaxLength(p->type);
  bool variable = standin::ods::IsCharType(ods_type) || standin::ods::IsUnicodeType(ods_type) ||
                  standin::ods::IsBinaryType(ods_type);
  // Fixed-size values come in their own size, whatever len says.
  ULONG size = variable ? len : max_len;
  // Only variable types are checked against their maximal length; a fixed-size value always reads
  // exactly max_len bytes.
  if (variable ? len > max_len : false) return FAIL;
  if (size > 0 && data == nullptr) return FAIL;
  // A variable type with length 0 is an empty value, not NULL; binary types give empty binary and
  // text types give empty text.
  Datum datum = variable && size == 0 ? (standin::ods::IsBinaryType(ods_type) ? Datum::Binary("") : Datum::Text(""))
                                       : Datum::Null();
  if (size > 0) {
    auto read = standin::ods::ReadDatum(ods_type, data, static_cast<int>(size));
    if (!read) return FAIL;
    datum = *read;
  }
  sql::Value value = standin::ods::ToValue(datum, p->type.type);
  // ToValue gives NULL for a non-null datum that the parameter's column type cannot take; that is
  // refused rather than stored as NULL.
  if (value.is_null() && datum.kind != Datum::Kind::Null) return FAIL;
  outputs_[static_cast<size_t>(n - 1)] = std::move(value);
  return SUCCEED;
}

// Returns the new 1-based column number, or 0 on failure. Columns cannot be added once a row of
// the current set has been sent.
int srv_proc::Describe(const DBCHAR* name, int name_len, DBINT dest_type, DBINT dest_len, DBINT src_type,
                       DBINT src_len, void* src_data) {
  if (result_open_ || !standin::ods::IsKnownType(src_type)) return 0;
  auto info = standin::ods::ColumnFor(dest_type, dest_len, TextOf(name, name_len));
  if (!info) return 0;
  // A fixed-size source ignores its length; a zero length of any other is NULL.
  bool null = standin::ods::FixedSize(src_type) == 0 && src_len == 0;
  columns_.push_back(Column{*info, dest_type, dest_len, src_type, src_len, null, src_data});
  return static_cast<int>(columns_.size());
}

// Rebinds where the column's source bytes are read; the pointer is kept and read again at every
// srv_sendrow, so the buffer must stay valid until then.
int srv_proc::SetColData(int column, void* data) {
  if (column < 1 || column > static_cast<int>(columns_.size())) return FAIL;
  columns_[static_cast<size_t>(column - 1)].data = data;
  return SUCCEED;
}

// Only a column whose destination type is not fixed-size may change its length. Length 0 marks the
// column NULL and keeps the previous src_len; a positive length clears NULL and becomes the new
// source length.
int srv_proc::SetColLen(int column, int len) {
  if (column < 1 || column > static_cast<int>(columns_.size()) || len < 0) return FAIL;
  Column& c = columns_[static_cast<size_t>(column - 1)];
  if (standin::ods::FixedSize(c.dest_type) != 0) return FAIL;
  c.null = len == 0;
  if (len > 0) c.src_len = len;
  return SUCCEED;
}

// Turns the bound source bytes into the engine value for one row: source type to datum, datum to
// destination bytes, those bytes back to a datum, then to the column's engine type. nullopt makes
// the whole row fail.
std::optional<sql::Value> srv_proc::ColumnValue(const Column& c) const {
  int len = c.src_len;
  // SRV_NULLTERM is only measured for 8-bit text sources with data bound; other types keep the
  // marker as their length.
  if (len == SRV_NULLTERM && c.data != nullptr && standin::ods::IsCharType(c.src_type))
    len = static_cast<int>(std::strlen(static_cast<const char*>(c.data)));
  if (c.data == nullptr || c.null) {
    // NULL in a column described as not nullable fails the row.
    if (!c.info.nullable) return std::nullopt;
    return sql::Value::Null();
  }
  auto datum = standin::ods::ReadDatum(c.src_type, c.data, len);
  if (!datum) return std::nullopt;
  // Text and binary longer than the column are cut to it, as the client expects.
  auto bytes = standin::ods::WriteDatum(*datum, c.dest_type, -1);
  if (!bytes) return std::nullopt;
  // Truncation only applies to variable text and binary destinations with a positive length, and
  // not to columns of size kMaxSize. Unicode is cut to an even byte count so no half UTF-16 unit
  // stays: dest_len 5 keeps 4 bytes, which is two characters.
  if (c.info.size != sql::kMaxSize && c.dest_len > 0 && static_cast<int>(bytes->size()) > c.dest_len &&
      standin::ods::FixedSize(c.dest_type) == 0 &&
      (standin::ods::IsCharType(c.dest_type) || standin::ods::IsUnicodeType(c.dest_type) ||
       standin::ods::IsBinaryType(c.dest_type)))
    bytes->resize(static_cast<size_t>(standin::ods::IsUnicodeType(c.dest_type) ? c.dest_len & ~1 : c.dest_len));
  auto back = standin::ods::ReadDatum(c.dest_type, bytes->data(), static_cast<int>(bytes->size()));
  if (!back) return std::nullopt;
  return standin::ods::ToValue(*back, c.info.type);
}

// Every column is converted before the sink sees anything, so a failing column sends no partial
// row.
int srv_proc::SendRow() {
  if (columns_.empty()) return FAIL;
  std::vector<sql::Value> row;
  for (const Column& c : columns_) {
    auto v = ColumnValue(c);
    if (!v) return FAIL;
    row.push_back(std::move(*v));
  }
  // The first row opens the result set, and the column list sent then fixes the set's shape until
  // it ends.
  if (!result_open_) {
    std::vector<sql::ColumnInfo> infos;
    for (const Column& c : columns_) infos.push_back(c.info);
    sink_.BeginResultSet(infos);
    result_open_ = true;
    rows_sent_ = 0;
  }
  sink_.Row(row);
  ++rows_sent_;
  return SUCCEED;
}

// Clearing the columns makes the next srv_describe start a new result set.
void srv_proc::EndResultSet() {
  if (result_open_) sink_.EndResultSet();
  result_open_ = false;
  columns_.clear();
}

// Ends any open set first, so the sink always sees the end of a set before its done. The count is
// only marked valid when SRV_DONE_COUNT is in status.
int srv_proc::SendDone(USHORT status, DBINT count) {
  EndResultSet();
  sql::DoneInfo done;
  done.has_count = (status & SRV_DONE_COUNT) != 0;
  done.count = count;
  done.error = (status & SRV_DONE_ERROR) != 0;
  done.in_procedure = true;
  sink_.Done(done);
  return SUCCEED;
}

int srv_proc::SendMessage(int type, DBINT number, DBTINYINT severity, DBTINYINT state, DBUSMALLINT line,
                          const DBCHAR* text, int text_len) {
  // Only info and error messages are passed on; any other type fails and sends nothing.
  if (type != SRV_MSG_INFO && type != SRV_MSG_ERROR) return FAIL;
  sql::ServerMessage m;
  m.number = number;
  m.severity = severity;
  m.state = state;
  m.line = line;
  m.text = TextOf(text, text_len);
  // Messages carry the name the call was made under, not a name given by the procedure.
  m.procedure = context_.procedure;
  sink_.Message(m);
  return SUCCEED;
}

// Only SRV_SERVERNAME is answered. The pointer is into this object's context, so it is valid only
// while the call lasts.
void* srv_proc::ServerField(int field, int* len) const {
  if (field != SRV_SERVERNAME) {
    if (len) *len = 0;
    return nullptr;
  }
  if (len) *len = static_cast<int>(context_.instance_name.size());
  return const_cast<char*>(context_.instance_name.c_str());
}

char* srv_proc::ConnectionField(int field, int* len) const {
  // SRV_USER gives the login and SRV_SYSADMIN gives "1" or "0"; any other field gives nullptr with
  // length 0.
  const std::string* text = field == SRV_USER ? &context_.login : field == SRV_SYSADMIN ? &sysadmin_text_ : nullptr;
  if (len) *len = text ? static_cast<int>(text->size()) : 0;
  return text ? const_cast<char*>(text->c_str()) : nullptr;
}

// The C entry points. A NULL handle fails like an unknown parameter.
extern "C" {

BOOL srv_got_attention(SRV_PROC* p) { return p && p->GotAttention() ? TRUE : FALSE; }

int srv_rpcparams(SRV_PROC* p) { return p ? p->ParameterCount() : -1; }

int srv_paraminfo(SRV_PROC* p, int n, BYTE* type, ULONG* max_len, ULONG* actual_len, BYTE* data, BOOL* is_null) {
  return p ? p->ParamInfo(n, type, max_len, actual_len, data, is_null) : FAIL;
}

int srv_paramstatus(SRV_PROC* p, int n) { return p ? p->ParamStatus(n) : -1; }

int srv_paramsetoutput(SRV_PROC* p, int n, BYTE* data, ULONG len, BOOL is_null) {
  return p ? p->ParamSetOutput(n, data, len, is_null) : FAIL;
}

// The column number argument is ignored; Describe always appends the next column.
int srv_describe(SRV_PROC* p, int, DBCHAR* name, int name_len, DBINT dest_type, DBINT dest_len, DBINT src_type,
                 DBINT src_len, void* src_data) {
  return p ? p->Describe(name, name_len, dest_type, dest_len, src_type, src_len, src_data) : 0;
}

int srv_setcoldata(SRV_PROC* p, int column, void* data) { return p ? p->SetColData(column, data) : FAIL; }

int srv_setcollen(SRV_PROC* p, int column, int len) { return p ? p->SetColLen(column, len) : FAIL; }

int srv_sendrow(SRV_PROC* p) { return p ? p->SendRow() : FAIL; }

// The third argument is ignored; only status and count reach the done.
int srv_senddone(SRV_PROC* p, USHORT status, DBUSMALLINT, DBINT count) { return p ? p->SendDone(status, count) : FAIL; }

// The DBCHAR* and int pair between state and line is ignored.
int srv_sendmsg(SRV_PROC* p, int type, DBINT number, DBTINYINT severity, DBTINYINT state, DBCHAR*, int,
                DBUSMALLINT line, DBCHAR* text, int text_len) {
  return p ? p->SendMessage(type, number, severity, state, line, text, text_len) : FAIL;
}

// Returns the number of bytes written, 0 for a zero source length (nothing is converted), or -1 on
// failure. No handle is needed.
int srv_convert(SRV_PROC*, int src_type, void* src, DBINT src_len, int dest_type, void* dest, DBINT dest_len) {
  if (dest == nullptr) return -1;
  if (src_len == 0) return 0;
  if (src_len == SRV_NULLTERM && src != nullptr && standin::ods::IsCharType(src_type))
    src_len = static_cast<DBINT>(std::strlen(static_cast<const char*>(src)));
  auto datum = standin::ods::ReadDatum(src_type, src, src_len);
  if (!datum) return -1;
  // dest_len -1 means no limit. Then, for 8-bit text destinations, a terminator is written after
  // the bytes, so dest must hold one byte more than the result.
  bool unlimited = dest_len == -1;
  int limit = unlimited ? -1 : dest_len;
  // For these nullable types the given length chooses the byte size written; for example, SRVINTN
  // with dest_len 4 writes a 4-byte integer.
  if (dest_type == SRVINTN || dest_type == SRVFLTN || dest_type == SRVMONEYN || dest_type == SRVDATETIMN)
    limit = dest_len;  // the size picks the variant
  auto bytes = standin::ods::WriteDatum(*datum, dest_type, limit);
  if (!bytes) return -1;
  // A variable destination whose converted bytes exceed dest_len fails instead of being cut,
  // unlike row columns.
  if (standin::ods::FixedSize(dest_type) == 0 && !unlimited && static_cast<int>(bytes->size()) > dest_len) return -1;
  std::memcpy(dest, bytes->data(), bytes->size());
  if (unlimited && standin::ods::IsCharType(dest_type)) static_cast<char*>(dest)[bytes->size()] = '\0';
  return static_cast<int>(bytes->size());
}

void* srv_sfield(SRV_PROC* p, int field, int* len) {
  if (p == nullptr) {
    if (len) *len = 0;
    return nullptr;
  }
  return p->ServerField(field, len);
}

char* srv_pfield(SRV_PROC* p, int field, int* len) {
  if (p == nullptr) {
    if (len) *len = 0;
    return nullptr;
  }
  return p->ConnectionField(field, len);
}

}  // extern "C"
