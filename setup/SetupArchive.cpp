/*
 * Packs files after a program's own bytes and reads them back. WriteSetupFile appends, for each
 * file, a 4-byte name length, the name, an 8-byte size, the content's SHA-256 digest and the
 * content. It then adds a 16-byte trailer: the 8-byte offset where the entries start and the
 * 8-byte magic, with all numbers little-endian. ReadPackedFiles finds the trailer and walks the
 * entries with PayloadReader from that offset up to the trailer. It checks every name and digest
 * before returning anything.
 */
#include "setup/SetupArchive.h"

#include <sodium.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string_view>

#include "setup/Messages.h"

namespace setup {

namespace {

constexpr char kMagic[8] = {'A', 'K', 'S', 'E', 'T', 'U', 'P', '2'};
// Eight bytes of entry offset plus the eight magic bytes.
constexpr std::size_t kTrailerSize = 16;
constexpr std::size_t kDigestSize = crypto_hash_sha256_BYTES;

// Least significant byte first; with Bytes of 4 only the low 32 bits of Value are kept.
void PutNumber(std::string& Out, std::uint64_t Value, int Bytes) {
  for (int i = 0; i < Bytes; ++i) Out += static_cast<char>((Value >> (8 * i)) & 0xFF);
}

std::string Sha256(std::string_view Bytes) {
  unsigned char digest[kDigestSize];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(Bytes.data()), Bytes.size());
  return std::string(reinterpret_cast<const char*>(digest), sizeof digest);
}

std::string ReadAll(const std::string& File) {
  std::ifstream in(File, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + File);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Reads the payload front to back; every length is checked against what is left before it
// is used, so no size, however large, takes the reader past the trailer.
class PayloadReader {
 public:
  PayloadReader(std::string_view Bytes, std::uint64_t At) : bytes_(Bytes), at_(At) {
    if (At > Bytes.size()) throw std::runtime_error(msg::kDamagedPayload);
  }
  bool AtEnd() const { return at_ == bytes_.size(); }
  std::string_view Take(std::uint64_t Length) {
    // Compared against what is left instead of adding to at_, which never exceeds bytes_.size().
    // With at_ at 49 of 52 and Length 2^64-3, at_ + Length would wrap to 46, while 3 < Length
    // throws.
    if (Length > bytes_.size() - at_) throw std::runtime_error(msg::kDamagedPayload);
    const std::string_view part = bytes_.substr(at_, Length);
    at_ += Length;
    return part;
  }
  std::uint64_t Number(int Bytes) {
    const std::string_view part = Take(static_cast<std::uint64_t>(Bytes));
    std::uint64_t value = 0;
    for (int i = 0; i < Bytes; ++i) value |= static_cast<std::uint64_t>(static_cast<unsigned char>(part[i])) << (8 * i);
    return value;
  }

 private:
  std::string_view bytes_;
  std::uint64_t at_;
};

}  // namespace

void WriteSetupFile(const std::string& Output, const std::string& Program, const std::vector<TPackedFile>& Files) {
  std::string bytes = ReadAll(Program);
  // The first entry starts where the program ends; the trailer stores this offset so the reader
  // can skip the program.
  const std::uint64_t start = bytes.size();
  for (const TPackedFile& file : Files) {
    PutNumber(bytes, file.Name.size(), 4);
    bytes += file.Name;
    PutNumber(bytes, file.Bytes.size(), 8);
    bytes += Sha256(file.Bytes);
    bytes += file.Bytes;
  }
  PutNumber(bytes, start, 8);
  bytes.append(kMagic, sizeof kMagic);
  {
    std::ofstream out(Output, std::ios::binary | std::ios::trunc);
    if (!out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()))) throw std::runtime_error("cannot write " + Output);
  }
  ::chmod(Output.c_str(), 0755);
}

std::vector<TPackedFile> ReadPackedFiles(const std::string& File) {
  const std::string bytes = ReadAll(File);
  // A file without the magic at its end, such as the bare program, carries no files; this is not
  // treated as damage.
  if (bytes.size() < kTrailerSize || std::memcmp(bytes.data() + bytes.size() - 8, kMagic, 8) != 0) return {};
  const std::string_view payload = std::string_view(bytes).substr(0, bytes.size() - kTrailerSize);
  // Reads the start offset from the trailer. The entry reader is bounded by the payload, so no
  // entry can run into the trailer, and an offset past the payload throws in the constructor.
  PayloadReader trailer(bytes, payload.size());
  PayloadReader reader(payload, trailer.Number(8));
  std::vector<TPackedFile> files;
  // Entries must end exactly at the trailer; a partial entry throws from Take.
  while (!reader.AtEnd()) {
    TPackedFile file;
    file.Name = reader.Take(reader.Number(4));
    // A name that is empty, contains '/', or is "." or ".." could point outside the folder the
    // files go to, so it is refused as damage.
    if (file.Name.empty() || file.Name.find('/') != std::string::npos || file.Name == "." || file.Name == "..")
      throw std::runtime_error(msg::kDamagedPayload);
    const std::uint64_t size = reader.Number(8);
    const std::string_view digest = reader.Take(kDigestSize);
    const std::string_view content = reader.Take(size);
    // The reason names the entry whose bytes differ.
    if (Sha256(content) != digest) throw std::runtime_error(msg::kDigestMismatch + file.Name);
    file.Bytes = content;
    files.push_back(std::move(file));
  }
  return files;
}

}  // namespace setup
