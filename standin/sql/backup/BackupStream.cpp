/*
 * Encodes and decodes the backup stream's frames and computes their checksum. Every frame has a
 * 4-byte tag, a 4-byte id, an 8-byte payload length, the payload, and an 8-byte StreamChecksum of
 * that payload. BackupStreamWriter fills one media buffer at a time and sends it when it is full.
 * BackupStreamReader consumes the pieces the media hands out and fetches the next piece only when
 * the current one is used up. The reader expects the header first and stops at the trailer, so the
 * writer's calls follow that order.
 */
#include "standin/sql/backup/BackupStream.h"

#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <map>

namespace standin::sql {
namespace {

constexpr uint32_t kTagHeader = 0x48424B41;   // "AKBH"
constexpr uint32_t kTagFile = 0x46424B41;     // "AKBF"
constexpr uint32_t kTagLog = 0x4C424B41;      // "AKBL"
constexpr uint32_t kTagTrailer = 0x54424B41;  // "AKBT"
constexpr uint32_t kFormatVersion = 1;
constexpr size_t kFrameHead = 16;

// The length prefix is the size narrowed to 32 bits, copied in host byte order; FieldReader::Text
// reads exactly this back.
void PutText(std::string& out, const std::string& s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  out.append(reinterpret_cast<const char*>(&n), 4);
  out += s;
}

void PutField(std::string& out, const std::string& key, const std::string& value) {
  PutText(out, key);
  PutText(out, value);
}

// Walks a buffer of PutText strings. It holds a reference, so the string must outlive the reader.
// Every length and every body is bounds-checked; a truncated one throws StreamDamaged.
class FieldReader {
 public:
  explicit FieldReader(const std::string& b) : b_(b) {}
  bool done() const { return pos_ >= b_.size(); }
  std::string Text() {
    if (b_.size() - pos_ < 4) throw StreamDamaged("field");
    uint32_t n;
    std::memcpy(&n, b_.data() + pos_, 4);
    pos_ += 4;
    if (b_.size() - pos_ < n) throw StreamDamaged("field");
    std::string s = b_.substr(pos_, n);
    pos_ += n;
    return s;
  }
  std::multimap<std::string, std::string> All() {
    std::multimap<std::string, std::string> out;
    while (!done()) {
      // The key is read in its own statement so that it is taken before the value. A key with
      // nothing after it throws from the second Text.
      std::string key = Text();
      out.emplace(key, Text());
    }
    return out;
  }

 private:
  const std::string& b_;
  size_t pos_ = 0;
};

// A missing key reads as 0, so any absent LSN or size decodes to zero.
int64_t Number(const std::multimap<std::string, std::string>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? 0 : std::stoll(it->second);
}

std::string Str(const std::multimap<std::string, std::string>& m, const char* key) {
  auto it = m.find(key);
  return it == m.end() ? std::string() : it->second;
}

// Numbers are written as decimal text. Each file becomes its own field list, nested as the value
// of a repeated "file" key.
std::string EncodeHeader(const BackupHeader& h) {
  std::string out;
  PutField(out, "version", std::to_string(kFormatVersion));
  PutField(out, "type", std::string(1, h.type));
  PutField(out, "database", h.database_name);
  PutField(out, "server", h.server_name);
  PutField(out, "machine", h.machine_name);
  PutField(out, "user", h.user_name);
  PutField(out, "backup_set_uuid", h.backup_set_uuid);
  PutField(out, "family_guid", h.family_guid);
  PutField(out, "differential_base_guid", h.differential_base_guid);
  PutField(out, "first_recovery_fork_guid", h.first_recovery_fork_guid);
  PutField(out, "last_recovery_fork_guid", h.last_recovery_fork_guid);
  PutField(out, "fork_point_lsn", std::to_string(h.fork_point_lsn));
  PutField(out, "recovery_model", h.recovery_model);
  PutField(out, "database_creation_date", h.database_creation_date);
  PutField(out, "start_date", h.start_date);
  PutField(out, "first_lsn", std::to_string(h.first_lsn));
  PutField(out, "last_lsn", std::to_string(h.last_lsn));
  PutField(out, "checkpoint_lsn", std::to_string(h.checkpoint_lsn));
  PutField(out, "database_backup_lsn", std::to_string(h.database_backup_lsn));
  PutField(out, "differential_base_lsn", std::to_string(h.differential_base_lsn));
  PutField(out, "compatibility_level", std::to_string(h.compatibility_level));
  PutField(out, "database_version", std::to_string(h.database_version));
  for (const BackupFileInfo& f : h.files) {
    std::string file;
    PutField(file, "fileid", std::to_string(f.fileid));
    PutField(file, "groupid", std::to_string(f.groupid));
    PutField(file, "logical", f.logical_name);
    PutField(file, "physical", f.physical_name);
    PutField(file, "group", f.group_name);
    PutField(file, "size", std::to_string(f.size_bytes));
    PutField(file, "maxsize", std::to_string(f.maxsize_pages));
    PutField(file, "growth", std::to_string(f.growth));
    PutField(file, "status", std::to_string(f.status));
    PutField(file, "present", f.present ? "1" : "0");
    PutField(out, "file", file);
  }
  return out;
}

BackupHeader DecodeHeader(const std::string& payload) {
  FieldReader r(payload);
  auto m = r.All();
  if (Number(m, "version") != kFormatVersion) throw StreamDamaged("version");
  BackupHeader h;
  std::string type = Str(m, "type");
  h.type = type.empty() ? 'D' : type[0];
  h.database_name = Str(m, "database");
  h.server_name = Str(m, "server");
  h.machine_name = Str(m, "machine");
  h.user_name = Str(m, "user");
  h.backup_set_uuid = Str(m, "backup_set_uuid");
  h.family_guid = Str(m, "family_guid");
  h.differential_base_guid = Str(m, "differential_base_guid");
  h.first_recovery_fork_guid = Str(m, "first_recovery_fork_guid");
  h.last_recovery_fork_guid = Str(m, "last_recovery_fork_guid");
  h.fork_point_lsn = Number(m, "fork_point_lsn");
  h.recovery_model = Str(m, "recovery_model");
  h.database_creation_date = Str(m, "database_creation_date");
  h.start_date = Str(m, "start_date");
  h.first_lsn = Number(m, "first_lsn");
  h.last_lsn = Number(m, "last_lsn");
  h.checkpoint_lsn = Number(m, "checkpoint_lsn");
  h.database_backup_lsn = Number(m, "database_backup_lsn");
  h.differential_base_lsn = Number(m, "differential_base_lsn");
  h.compatibility_level = static_cast<int>(Number(m, "compatibility_level"));
  h.database_version = static_cast<int>(Number(m, "database_version"));
  auto files = m.equal_range("file");
  for (auto it = files.first; it != files.second; ++it) {
    FieldReader fr(it->second);
    auto f = fr.All();
    BackupFileInfo info;
    info.fileid = static_cast<int>(Number(f, "fileid"));
    info.groupid = static_cast<int>(Number(f, "groupid"));
    info.logical_name = Str(f, "logical");
    info.physical_name = Str(f, "physical");
    info.group_name = Str(f, "group");
    info.size_bytes = Number(f, "size");
    info.maxsize_pages = Number(f, "maxsize");
    info.growth = Number(f, "growth");
    info.status = static_cast<int>(Number(f, "status"));
    info.present = Str(f, "present") == "1";
    h.files.push_back(info);
  }
  // Sorting by fileid makes the list independent of the order in which the files were written.
  std::sort(h.files.begin(), h.files.end(),
            [](const BackupFileInfo& a, const BackupFileInfo& b) { return a.fileid < b.fileid; });
  return h;
}

}  // namespace

// ---- checksum

namespace {

// The sums taken word after word form one chain of additions, one word per step. Split
// into lanes, word k of each group of kChecksumLanes words goes to lane k, and the lanes
// run side by side. After M groups (n = L * M words, L lanes), lane k holds
//   A_k = sum over m of w[L*m + k]   and   B_k = sum over m of (M - m) * w[L*m + k];
// word i adds (n - i) * w_i to b, and n - i = L * (M - m) - k, so
//   a' = a + sum A_k   and   b' = b + n * a + sum (L * B_k - k * A_k)   (mod 2^64).
constexpr size_t kChecksumLanes = 8;

// Adds groups * 8 words to a and b with the same result as adding them one at a time. Example with
// one group: word k is added to a at step k and then counted into b at steps k through 7, that is
// (8 - k) times. The lane formula gives 8 * w_k - k * w_k, the same amount.
void AddWordGroups(const uint8_t* data, size_t groups, uint64_t& a, uint64_t& b) {
  uint64_t lane_a[kChecksumLanes] = {}, lane_b[kChecksumLanes] = {};
  for (size_t m = 0; m < groups; ++m) {
    for (size_t k = 0; k < kChecksumLanes; ++k) {
      uint64_t w;
      std::memcpy(&w, data + (m * kChecksumLanes + k) * 8, 8);
      lane_a[k] += w;
      lane_b[k] += lane_a[k];
    }
  }
  const uint64_t n = groups * kChecksumLanes;
  uint64_t sum_a = 0, sum_b = n * a;
  for (size_t k = 0; k < kChecksumLanes; ++k) {
    sum_a += lane_a[k];
    sum_b += kChecksumLanes * lane_b[k] - k * lane_a[k];
  }
  a += sum_a;
  b += sum_b;
}

}  // namespace

// Bytes left over from the previous call are first topped up to a whole word. Word boundaries
// therefore follow the stream, not the call sizes: pieces of 3 and 13 bytes give the same sums as
// one piece of 16. Between calls, pending_size_ stays below 8.
void StreamChecksum::Update(const uint8_t* data, size_t size) {
  length_ += size;
  while (pending_size_ > 0 && pending_size_ < 8 && size > 0) {
    pending_[pending_size_++] = *data++;
    --size;
  }
  uint64_t a = a_, b = b_;
  if (pending_size_ == 8) {
    uint64_t w;
    std::memcpy(&w, pending_, 8);
    a += w;
    b += a;
    pending_size_ = 0;
  }
  const size_t words = size / 8;
  // Whole groups of eight words go through the lanes. The 0 to 7 words after them are added one by
  // one, and the last 0 to 7 bytes wait in pending_.
  const size_t grouped = words / kChecksumLanes * kChecksumLanes;
  AddWordGroups(data, grouped / kChecksumLanes, a, b);
  for (size_t i = grouped; i < words; ++i) {
    uint64_t w;
    std::memcpy(&w, data + i * 8, 8);
    a += w;
    b += a;
  }
  a_ = a;
  b_ = b;
  data += words * 8;
  size -= words * 8;
  for (size_t i = 0; i < size; ++i) pending_[pending_size_++] = data[i];
}

// Final is const, so it can be taken at any point without ending the sum. Leftover bytes are
// zero-padded into one last word, and mixing in length_ keeps inputs that differ only by trailing
// zero bytes apart. With no input at all the result is 1, because a_ starts at 1.
uint64_t StreamChecksum::Final() const {
  uint64_t a = a_, b = b_;
  if (pending_size_ > 0) {
    uint8_t last[8] = {};
    std::memcpy(last, pending_, pending_size_);
    uint64_t w;
    std::memcpy(&w, last, 8);
    a += w;
    b += a;
  }
  return a ^ ((b << 32) | (b >> 32)) ^ length_;
}

// ---- writer

void BackupStreamWriter::Put(const void* data, size_t size) {
  // Asks NextBuffer only when no buffer is held and sends the buffer as soon as it is full. A
  // partly filled buffer stays held until a later Put or Flush.
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (size > 0) {
    if (!buffer_) buffer_ = media_.NextBuffer();
    size_t room = media_.capacity() - used_;
    size_t n = std::min(room, size);
    std::memcpy(buffer_ + used_, p, n);
    used_ += n;
    p += n;
    size -= n;
    if (used_ == media_.capacity()) Flush();
  }
}

// Drops the buffer after sending, so the next write asks the media for a fresh one. on_sent_ runs
// after bytes_ is updated; if it throws, those bytes have already gone out.
void BackupStreamWriter::Flush() {
  if (used_ == 0) return;
  media_.Send(used_);
  bytes_ += static_cast<int64_t>(used_);
  used_ = 0;
  buffer_ = nullptr;
  if (on_sent_) on_sent_(bytes_);
}

void BackupStreamWriter::Frame(uint32_t tag, uint32_t id, const std::string& payload) {
  // The checksum covers only the payload, not the tag, id or length.
  uint64_t size = payload.size();
  Put(&tag, 4);
  Put(&id, 4);
  Put(&size, 8);
  Put(payload.data(), payload.size());
  StreamChecksum sum;
  sum.Update(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  uint64_t value = sum.Final();
  Put(&value, 8);
}

void BackupStreamWriter::Header(const BackupHeader& header) { Frame(kTagHeader, kFormatVersion, EncodeHeader(header)); }

// Uses the same layout as Frame, but reads from fd straight into the media's buffer, at most the
// room left each time. The checksum grows piece by piece, so the file is never held whole.
void BackupStreamWriter::FileData(int fileid, int fd, int64_t size) {
  uint32_t tag = kTagFile, id = static_cast<uint32_t>(fileid);
  uint64_t length = static_cast<uint64_t>(size);
  Put(&tag, 4);
  Put(&id, 4);
  Put(&length, 8);
  StreamChecksum sum;
  uint64_t left = length;
  while (left > 0) {
    if (!buffer_) buffer_ = media_.NextBuffer();
    size_t room = std::min<uint64_t>(media_.capacity() - used_, left);
    ssize_t n = ::read(fd, buffer_ + used_, room);
    // An interrupted read is retried. A read of 0 bytes before the announced length arrived means
    // the file is short.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw MediaError(3271, std::string("read of a database file failed: ") + (n == 0 ? "short file" : std::strerror(errno)));
    sum.Update(buffer_ + used_, static_cast<size_t>(n));
    used_ += static_cast<size_t>(n);
    left -= static_cast<uint64_t>(n);
    if (used_ == media_.capacity()) Flush();
  }
  uint64_t value = sum.Final();
  Put(&value, 8);
}

// Each record is an 8-byte lsn, a length-prefixed committed_at, one kind byte and a
// length-prefixed payload. The frame's id is the record count.
void BackupStreamWriter::LogRecords(const std::vector<LogRecord>& records) {
  std::string payload;
  for (const LogRecord& r : records) {
    payload.append(reinterpret_cast<const char*>(&r.lsn), 8);
    PutText(payload, r.committed_at);
    payload.push_back(static_cast<char>(r.kind));
    PutText(payload, r.payload);
  }
  Frame(kTagLog, static_cast<uint32_t>(records.size()), payload);
}

void BackupStreamWriter::Trailer(const BackupTrailer& t) {
  std::string payload;
  PutField(payload, "finish_date", t.finish_date);
  PutField(payload, "pages", std::to_string(t.pages));
  // bytes_ + used_ counts everything before this frame, whether sent or still held; the trailer
  // frame's own bytes are not included.
  PutField(payload, "bytes", std::to_string(bytes_ + static_cast<int64_t>(used_)));
  Frame(kTagTrailer, 0, payload);
  // Flushing first sends the last partial buffer before the media is finished.
  Flush();
  media_.Finish();
}

// ---- reader

size_t BackupStreamReader::Available(const uint8_t** data, size_t most) {
  // Receive returning 0 here means the stream ended while the caller still needed bytes. The
  // pointer handed back is valid only until the next Receive.
  if (piece_left_ == 0) {
    piece_left_ = media_.Receive(&piece_);
    if (piece_left_ == 0) throw StreamDamaged("the stream ends early");
  }
  size_t n = std::min(most, piece_left_);
  *data = piece_;
  piece_ += n;
  piece_left_ -= n;
  return n;
}

void BackupStreamReader::Get(void* out, size_t size) {
  uint8_t* p = static_cast<uint8_t*>(out);
  while (size > 0) {
    const uint8_t* data;
    size_t n = Available(&data, size);
    std::memcpy(p, data, n);
    p += n;
    size -= n;
  }
}

std::string BackupStreamReader::Payload(uint64_t size, uint64_t* checksum) {
  // The 2^34-byte limit is checked before allocating, so a damaged length cannot request an
  // unbounded buffer.
  if (size > (1ull << 34)) throw StreamDamaged("frame size");
  std::string payload(size, '\0');
  Get(payload.data(), size);
  StreamChecksum sum;
  sum.Update(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
  uint64_t stored;
  Get(&stored, 8);
  if (stored != sum.Final()) throw StreamDamaged("checksum");
  *checksum = stored;
  return payload;
}

// Fetching a piece here consumes nothing; its bytes stay for the next Get.
bool BackupStreamReader::AtEnd() {
  if (piece_left_ == 0) piece_left_ = media_.Receive(&piece_);
  return piece_left_ == 0;
}

void BackupStreamReader::Skip(uint64_t bytes) {
  // Bytes already in the current piece are passed over first, and the media's Skip is called only
  // if more remain. Whatever the media cannot seek over is read and dropped through Available, at
  // most 1 GiB per call.
  const size_t buffered = static_cast<size_t>(std::min<uint64_t>(bytes, piece_left_));
  piece_ += buffered;
  piece_left_ -= buffered;
  for (uint64_t left = bytes - buffered ? media_.Skip(bytes - buffered) : 0; left > 0;) {
    const uint8_t* data;
    left -= Available(&data, static_cast<size_t>(std::min<uint64_t>(left, 1u << 30)));
  }
}

void BackupStreamReader::SkipRest() {
  for (;;) {
    uint32_t tag = 0, id = 0;
    uint64_t size = 0;
    Get(&tag, 4);
    Get(&id, 4);
    Get(&size, 8);
    // A header tag here counts as damage, because only the frames that follow a header belong in a
    // set.
    if (tag != kTagFile && tag != kTagLog && tag != kTagTrailer) throw StreamDamaged("unknown frame");
    Skip(size + 8);  // the payload and its checksum
    if (tag == kTagTrailer) return;
  }
}

BackupHeader BackupStreamReader::ReadHeader() {
  uint32_t tag = 0, id = 0;
  uint64_t size = 0, sum = 0;
  Get(&tag, 4);
  if (tag != kTagHeader) throw StreamDamaged("no header");
  Get(&id, 4);
  Get(&size, 8);
  // Header payloads are capped at 2^24 bytes, tighter than Payload's limit. The format version is
  // checked from the payload's field, not from the id.
  if (size > (1u << 24)) throw StreamDamaged("header size");
  return DecodeHeader(Payload(size, &sum));
}

BackupTrailer BackupStreamReader::ReadRest(const std::function<void(int, const uint8_t*, size_t)>& file_sink,
                                           std::vector<LogRecord>* records) {
  for (;;) {
    uint32_t tag = 0, id = 0;
    uint64_t size = 0, sum = 0;
    Get(&tag, 4);
    Get(&id, 4);
    Get(&size, 8);
    // File data reaches file_sink in whatever pieces the media hands over. The frame's checksum is
    // compared only after the sink has received all of it.
    if (tag == kTagFile) {
      StreamChecksum check;
      uint64_t left = size;
      while (left > 0) {
        const uint8_t* data;
        size_t n = Available(&data, static_cast<size_t>(std::min<uint64_t>(left, 1u << 30)));
        check.Update(data, n);
        if (file_sink) file_sink(static_cast<int>(id), data, n);
        left -= n;
      }
      uint64_t stored;
      Get(&stored, 8);
      if (stored != check.Final()) throw StreamDamaged("checksum");
    } else if (tag == kTagLog) {
      std::string payload = Payload(size, &sum);
      size_t pos = 0;
      // take refuses any read past the payload's end; pos never exceeds the size, so the
      // subtraction cannot wrap.
      auto take = [&](size_t n) {
        if (payload.size() - pos < n) throw StreamDamaged("log records");
        const char* p = payload.data() + pos;
        pos += n;
        return p;
      };
      auto text = [&]() {
        uint32_t n;
        std::memcpy(&n, take(4), 4);
        return std::string(take(n), n);
      };
      while (pos < payload.size()) {
        LogRecord r;
        std::memcpy(&r.lsn, take(8), 8);
        r.committed_at = text();
        r.kind = static_cast<LogRecordKind>(*take(1));
        r.payload = text();
        if (records) records->push_back(std::move(r));
      }
    } else if (tag == kTagTrailer) {
      const std::string payload = Payload(size, &sum);
      FieldReader r(payload);
      auto m = r.All();
      BackupTrailer t;
      t.finish_date = Str(m, "finish_date");
      t.pages = Number(m, "pages");
      t.bytes = Number(m, "bytes");
      // The reader is left just after the trailer, where the next set's header may begin.
      return t;
    } else {
      throw StreamDamaged("unknown frame");
    }
  }
}

}  // namespace standin::sql
