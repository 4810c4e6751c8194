#include "codec/AKBFile.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include "codec/BackupStreamEnd.h"
#include "codec/ChunkContainer.h"
#include "codec/CoderPool.h"
#include "codec/CipherUtil.h"
#include "codec/Crc32.h"
#include "codec/Errors.h"
#include "codec/Messages.h"
#include "codec/PasswordCipher.h"
#include "platform/Files.h"

namespace codec {

const std::uint8_t kAkbCheckBlock[100] = {
    0x41, 0x72, 0x6B, 0x77, 0x65, 0x6C, 0x6C, 0x20, 0x63, 0x68, 0x65, 0x63, 0x6B, 0x20, 0x62, 0x6C, 0x6F, 0x63, 0x6B,
    0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F, 0x10, 0x11, 0x12,
    0x13, 0x14, 0x15, 0x16, 0x17, 0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F, 0x80, 0x91, 0xA2, 0xB3, 0xC4, 0xD5,
    0xE6, 0xF7, 0x08, 0x19, 0x2A, 0x3B, 0x4C, 0x5D, 0x6E, 0x7F, 0xFF, 0xEE, 0xDD, 0xCC, 0xBB, 0xAA, 0x99, 0x88, 0x77,
    0x66, 0x55, 0x44, 0x33, 0x22, 0x11, 0x00, 0x5A, 0xA5, 0x5A, 0xA5, 0x3C, 0xC3, 0x3C, 0xC3, 0x0F, 0xF0, 0x0F, 0xF0,
    0x12, 0x34, 0x56, 0x78, 0x9A};

namespace {

constexpr std::uint8_t kVersionBytes[4] = {0x00, 0x00, 0x40, 0x40};  // 3.0f

// Stored chunks in a pool: blocks per job (with a password, their cipher chains run side
// by side), and at most this many jobs' slots (one filled, one coded, one stored covers
// the caller).
constexpr int kStoredGroup = 4;
constexpr int kStoredGroupSlots = 3;

// The password test: at least 256 ms of decrypt-and-encrypt with fresh ciphers, then
// the checksum of the decrypted block. Slows down trying passwords.
bool CheckBlockMatches(const TAKBHeader& header, const std::string& password, int keyType) {
  std::uint8_t block[100];
  std::memcpy(block, header.CheckBlock, sizeof block);
  using Clock = std::chrono::steady_clock;
  const auto start = Clock::now();
  while (Clock::now() - start < std::chrono::milliseconds(256)) {
    DecryptWithPassword(password, keyType, block, sizeof block);
    EncryptWithPassword(password, keyType, block, sizeof block);
  }
  DecryptWithPassword(password, keyType, block, sizeof block);
  const std::uint32_t crc = Crc32(0, block, sizeof block);
  EncryptWithPassword(password, keyType, block, sizeof block);
  return crc == header.CheckCrc;
}

[[noreturn]] void RaiseStreamError(const std::string& fileName) {
  throw std::system_error(errno, std::generic_category(), fileName);
}

std::string NamedText(const char* First, const std::string& FileName, const char* Second = "") {
  return std::string(First) + "\"" + FileName + "\"" + Second;
}

// A descriptor closed on every way out.
struct TDescriptor {
  int Fd;
  ~TDescriptor() {
    if (Fd >= 0) ::close(Fd);
  }
};

// The descriptor under Stream where threads may write at offsets of their own: a regular
// file not opened for appending (there a positioned write would append); else -1.
int PositionalDescriptor(std::FILE* Stream) {
  const int fd = ::fileno(Stream);
  struct stat st;
  if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && (flags & O_APPEND) == 0 ? fd : -1;
}

// Count pieces (none empty) written whole at Offset; empty, or what failed.
std::string WriteAllAt(int Fd, iovec* Pieces, int Count, std::int64_t Offset) {
  while (Count > 0) {
    const ssize_t written = ::pwritev(Fd, Pieces, Count, Offset);
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return std::strerror(errno);
    if (written == 0) return std::strerror(ENOSPC);
    Offset += written;
    // a short write: on from where it stopped
    for (std::size_t left = static_cast<std::size_t>(written); left > 0;) {
      const std::size_t taken = std::min(left, Pieces->iov_len);
      Pieces->iov_base = static_cast<std::uint8_t*>(Pieces->iov_base) + taken;
      Pieces->iov_len -= taken;
      left -= taken;
      if (Pieces->iov_len == 0) {
        ++Pieces;
        --Count;
      }
    }
  }
  return {};
}

// A stream of its own for writing on the file open at Descriptor, emptied, at its start.
std::FILE* StreamForWriting(int Descriptor, const std::string& FileName) {
  struct stat st;
  if (::fstat(Descriptor, &st) != 0) RaiseStreamError(FileName);
  if (!S_ISREG(st.st_mode)) throw Exception(NamedText(msg::kFile, FileName, msg::kNotAkb));
  TDescriptor copy{::fcntl(Descriptor, F_DUPFD_CLOEXEC, 0)};
  if (copy.Fd < 0 || ::ftruncate(copy.Fd, 0) != 0) RaiseStreamError(FileName);
  std::FILE* stream = ::fdopen(copy.Fd, "w+b");
  if (stream == nullptr) RaiseStreamError(FileName);
  copy.Fd = -1;  // the stream has it now
  if (std::fseek(stream, 0, SEEK_SET) != 0) {
    const int saved = errno;
    std::fclose(stream);
    errno = saved;
    RaiseStreamError(FileName);
  }
  return stream;
}

// Sizes within the header's own limits for the file's mode, before any buffer of them is
// taken.
bool ChunkSizesValid(const TChunkHeader& Header, int Mode) {
  return Header.PackedSize > 0 && Header.ExtraSize >= 0 && Header.OriginalSize > 0 &&
         Header.OriginalSize <= BlockSizeForMode(Mode);
}

// The probe of the bytes of Source (ProbeAkbPassword from step 2 on).
int ProbeSource(TBlockSource& Source, const std::string& Password, std::string& Message, int& KeyType) {
  KeyType = -1;
  std::uint8_t bytes[kAkbHeaderSize];
  if (Source.ReadAt(bytes, sizeof bytes, 0) != static_cast<std::int64_t>(sizeof bytes)) return 0;
  const TAKBHeader header = TAKBHeader::Load(bytes);
  if (std::memcmp(header.Signature, "AKBF", 4) != 0 || header.Encrypted != 1) return 0;
  if (Password.empty()) {
    Message = msg::kNoPassword;
    return spNoPassword;
  }
  for (int candidate : {0, 1}) {
    if (CheckBlockMatches(header, Password, candidate)) {
      KeyType = candidate;
      return 0;
    }
  }
  Message = msg::kInvalidPassword;
  return spBadPassword;
}

// FileName opened for the probe; -1 with Code and Message set when there is no such file.
// A name that is no regular file opens as nothing (-1, Code 0).
int OpenForProbe(const std::string& FileName, int& Code, std::string& Message) {
  Code = 0;
  const int fd = platform::OpenRegularFileDescriptor(FileName);
  if (fd >= 0 || errno == EINVAL) return fd;
  if (errno != ENOENT && errno != ENOTDIR) RaiseStreamError(FileName);
  Message = msg::kFileNotFound;
  Code = spFileNotFound;
  return -1;
}

}  // namespace

void TAKBHeader::Store(std::uint8_t* Out) const {
  std::memset(Out, 0, kAkbHeaderSize);
  std::memcpy(Out, Signature, 4);
  std::memcpy(Out + 4, &Version, 4);
  Out[8] = Encrypted;
  StoreLE32(Out + 9, CheckCrc);
  Out[13] = Mode;
  StoreLE32(Out + 14, static_cast<std::uint32_t>(DescriptionSize));
  std::memcpy(Out + 18, Reserved, 10);
  std::memcpy(Out + 28, CheckBlock, 100);
}

TAKBHeader TAKBHeader::Load(const std::uint8_t* In) {
  TAKBHeader h{};
  std::memcpy(h.Signature, In, 4);
  std::memcpy(&h.Version, In + 4, 4);
  h.Encrypted = In[8];
  h.CheckCrc = LoadLE32(In + 9);
  h.Mode = In[13];
  h.DescriptionSize = static_cast<std::int32_t>(LoadLE32(In + 14));
  std::memcpy(h.Reserved, In + 18, 10);
  std::memcpy(h.CheckBlock, In + 28, 100);
  return h;
}

TAKBFile::TAKBFile(const std::string& FileName, std::uint16_t OpenMode, int Level, int KeyType,
                   const std::string& Password, int Threads)
    : FPassword(Password), FFileName(FileName), FOpenMode(OpenMode), FKeyType(KeyType), FThreads(Threads) {
  Begin(-1, Level);
}

TAKBFile::TAKBFile(int Descriptor, const std::string& FileName, std::uint16_t OpenMode, int Level, int KeyType,
                   const std::string& Password, int Threads)
    : FPassword(Password), FFileName(FileName), FOpenMode(OpenMode), FKeyType(KeyType), FThreads(Threads) {
  Begin(Descriptor, Level);
}

TAKBFile::TAKBFile(std::FILE* Sink, const std::string& FileName, int Level, int KeyType, const std::string& Password,
                   int Threads)
    : FPassword(Password), FFileName(FileName), FOpenMode(kOpenCreate), FKeyType(KeyType), FThreads(Threads) {
  FStream = Sink;
  Begin(-1, Level);
}

TAKBFile::TAKBFile(std::unique_ptr<TBlockSource> Source, const std::string& FileName, int KeyType,
                   const std::string& Password, int Threads)
    : FPassword(Password), FFileName(FileName), FOpenMode(kOpenReadShared), FKeyType(KeyType), FThreads(Threads) {
  FSource = std::move(Source);
  Begin(-1, 0);
}

TAKBFile::TAKBFile(std::unique_ptr<TBlockSource> Source, const TAKBFile& Writer, int Threads)
    : FMode(Writer.FMode), FPassword(Writer.FPassword), FFileName(Writer.FFileName), FOpenMode(kOpenReadShared),
      FKeyType(Writer.FKeyType), FHeader(Writer.FHeader), FSource(std::move(Source)), FThreads(Threads) {
  FReadPos = kAkbHeaderSize + FHeader.DescriptionSize;
  FBlockPos = -1;
  StartPool();
}

// Descriptor below 0: the file is opened by its name, unless a sink stream or a source is set.
void TAKBFile::Begin(int Descriptor, int Level) {
  try {
    if (Descriptor >= 0 && FOpenMode == kOpenCreate) FStream = StreamForWriting(Descriptor, FFileName);
    if (Descriptor >= 0 && FOpenMode != kOpenCreate) FSource = OpenFileSource(Descriptor, FFileName);
    if (FOpenMode == kOpenCreate) {
      Create(Level);
    } else {
      Open();
    }
    StartPool();
  } catch (...) {
    FPool.reset();
    FSource.reset();
    if (FStream != nullptr) std::fclose(FStream);
    FStream = nullptr;
    throw;
  }
}

TAKBFile::~TAKBFile() {
  try {
    Flush();
  } catch (...) {
    // reported by the size queries; a destructor must not throw
  }
  FPool.reset();
  if (FStream != nullptr) std::fclose(FStream);
}

// The pool codes for the direction the object is in; a new one starts with each.
void TAKBFile::StartPool() {
  FPool.reset();
  FDirectFd = -1;
  FReadAheadEnded = false;
  TCoderPool::TCoder coder;
  if (FWriting && FMode == cmStore) {
    // Where the file takes writes at given offsets, the workers write the chunks: the
    // caller's thread then only copies, and the writes run side by side. Else, and with one
    // thread, plain stored chunks stay on the caller's thread, as they are only copied. An
    // encrypted payload is the plain bytes encrypted in the slot itself, so that the pool
    // needs no second buffer per slot (fresh pages are dear); a job is a group of blocks
    // whose cipher chains run side by side on one core, several times quicker than one
    // chain after the other. With one thread, a pool without workers: the caller's thread
    // codes each group itself.
    FDirectFd = PositionalDescriptor(FStream);
    if (FHeader.Encrypted != 1 && (FThreads <= 1 || FDirectFd < 0)) return;
    coder = [this](TCoderSlot& job) { return CodeStoredGroup(job); };
    const int workers = FThreads <= 1 ? 0 : FThreads;
    FPool = std::make_unique<TCoderPool>(workers, std::move(coder), std::min(workers + 1, kStoredGroupSlots));
    return;
  }
  if (FThreads <= 1) return;
  if (FMode == cmStore && FHeader.Encrypted != 1) return;  // read on the caller's thread: only copied
  // zstd decodes on one thread as fast as the device takes the data; a pool's slots of its
  // large blocks cost more in fresh memory than the other threads save
  if (!FWriting && IsZstdMode(FMode)) return;
  if (FWriting) {
    coder = [this](TCoderSlot& job) {
      return CompressBuffer(job.Input.data(), static_cast<std::int32_t>(job.InputSize), job.Output, FPassword,
                            FKeyType, FMode, true);
    };
  } else {
    coder = [this](TCoderSlot& job) { return DecompressBuffer(job.Input.data(), job.InputSize, job.Output, FPassword, FKeyType); };
  }
  FPool = std::make_unique<TCoderPool>(CoderThreads(), std::move(coder));
}

// The fast coders (zlib's fast mode and zstd level 1, alike in speed on one thread) code a
// block in about the time the data's own path takes to move it (the caller's thread that
// fills the blocks and stores the chunks, and the server's thread that reads the database
// beside it). Given every core, the coders crowd that path out and then wait for it; a
// quarter of the cores stays with it (on four cores 15% quicker). The slower coders need
// every core.
int TAKBFile::CoderThreads() const {
  if (FWriting && (FMode == cmZlibFast || FMode == cmZstdFast)) return FThreads - FThreads / 4;
  return FThreads;
}

std::string TAKBFile::Named(const char* First, const char* Second) const {
  return NamedText(First, FFileName, Second);
}

// A file or chunk of a mode that a later version may have added: named, not taken for damage.
std::string TAKBFile::UnknownModeText(int Mode) const {
  return Named(msg::kFile) + FormatMessage(msg::kUnknownModeFmt, Mode);
}

void TAKBFile::Create(int Level) {
  if (!IsKnownMode(Level + 1)) throw Exception(msg::kLevelOutOfRange);
  if (FStream == nullptr) FStream = std::fopen(FFileName.c_str(), "w+b");
  if (FStream == nullptr) RaiseStreamError(FFileName);
  FWriting = true;
  FMode = static_cast<std::uint8_t>(Level + 1);
  std::memcpy(FHeader.Signature, "AKBF", 4);
  std::memcpy(&FHeader.Version, kVersionBytes, 4);
  FHeader.Mode = FMode;
  FHeader.DescriptionSize = kAkbDescriptionSize;
  if (!FPassword.empty()) {
    FHeader.Encrypted = 1;
    std::memcpy(FHeader.CheckBlock, kAkbCheckBlock, 100);
    FHeader.CheckCrc = Crc32(0, kAkbCheckBlock, 100);
    EncryptWithPassword(FPassword, FKeyType, FHeader.CheckBlock, 100);
  }
  std::uint8_t bytes[kAkbHeaderSize + kAkbDescriptionSize] = {};
  FHeader.Store(bytes);
  if (std::fwrite(bytes, 1, sizeof bytes, FStream) != sizeof bytes) throw Exception(Named(msg::kCannotWrite));
  FBlockSize = BlockSizeForMode(FMode);
  FBlockPos = 0;
}

void TAKBFile::Open() {
  if (FSource == nullptr) {
    const TDescriptor file{platform::OpenRegularFileDescriptor(FFileName)};
    if (file.Fd < 0 && errno == EINVAL) throw Exception(Named(msg::kFile, msg::kNotAkb));
    if (file.Fd < 0) RaiseStreamError(FFileName);
    FSource = OpenFileSource(file.Fd, FFileName);
  }
  std::uint8_t bytes[kAkbHeaderSize];
  const bool complete = FSource->ReadAt(bytes, sizeof bytes, 0) == static_cast<std::int64_t>(sizeof bytes);
  if (complete) FHeader = TAKBHeader::Load(bytes);
  if (!complete || std::memcmp(FHeader.Signature, "AKBF", 4) != 0 || FHeader.DescriptionSize < 0 ||
      FHeader.DescriptionSize > kAkbDescriptionSize) {
    throw Exception(Named(msg::kFile, msg::kNotAkb));
  }
  if (!IsKnownMode(FHeader.Mode)) throw Exception(UnknownModeText(FHeader.Mode));
  if (FHeader.Encrypted == 1) {
    if (FPassword.empty()) throw Exception(Named(msg::kCannotDecrypt, msg::kSpecifyPassword));
    if (!CheckBlockMatches(FHeader, FPassword, FKeyType)) {
      throw Exception(Named(msg::kCannotDecrypt, msg::kInvalidPasswordSuffix));
    }
  }
  FMode = FHeader.Mode;
  std::vector<char> area(static_cast<std::size_t>(FHeader.DescriptionSize));
  const std::int64_t got = FSource->ReadAt(area.data(), static_cast<std::int64_t>(area.size()), kAkbHeaderSize);
  // Up to its last byte that is not zero: optional fields may follow a zero byte inside it.
  std::int64_t end = std::max<std::int64_t>(got, 0);
  while (end > 0 && area[static_cast<std::size_t>(end - 1)] == '\0') --end;
  FDescription.assign(area.data(), area.data() + end);
  FReadPos = kAkbHeaderSize + FHeader.DescriptionSize;
  FBlockPos = -1;
}

void TAKBFile::SetDescription(const std::string& Text) {
  if (FStream == nullptr) throw Exception(Named(msg::kCannotWrite));
  const long position = std::ftell(FStream);
  char area[kAkbDescriptionSize] = {};
  std::memcpy(area, Text.data(), std::min<std::size_t>(Text.size(), kAkbDescriptionSize));
  std::fseek(FStream, kAkbHeaderSize, SEEK_SET);
  // handed to the file at once, so that a failed write shows here and not in a later flush nobody checks
  const bool written = std::fwrite(area, 1, sizeof area, FStream) == sizeof area && std::fflush(FStream) == 0;
  std::fseek(FStream, position, SEEK_SET);
  if (!written) throw Exception(Named(msg::kCannotWrite));
}

std::int64_t TAKBFile::Write(const void* Buffer, std::int64_t Count) {
  if (Count <= 0) return Count;
  if (!FWriteError.empty()) throw Exception(FWriteError);
  if (!FWriting) throw Exception(Named(msg::kCannotWrite));
  const auto* source = static_cast<const std::uint8_t*>(Buffer);
  if (FBlockPos + Count < FBlockSize) {
    std::memcpy(WaitingBlock() + FBlockPos, source, static_cast<std::size_t>(Count));
    FBlockPos += Count;
    return Count;
  }
  std::int64_t left = Count;
  if (FBlockPos > 0) {
    const std::int64_t fill = FBlockSize - FBlockPos;
    std::memcpy(WaitingBlock() + FBlockPos, source, static_cast<std::size_t>(fill));
    FBlockPos = 0;
    WriteChunk(FWriteBlock.data(), static_cast<std::int32_t>(FBlockSize));
    left -= fill;
    source += fill;
  }
  // full blocks straight from the caller's buffer
  while (left >= FBlockSize) {
    WriteChunk(source, static_cast<std::int32_t>(FBlockSize));
    source += FBlockSize;
    left -= FBlockSize;
  }
  if (left > 0) std::memcpy(WaitingBlock(), source, static_cast<std::size_t>(left));
  FBlockPos = left;
  return Count;
}

// The block is taken when bytes first wait in it: a caller writing whole blocks never
// has its memory touched.
std::uint8_t* TAKBFile::WaitingBlock() {
  FWriteBlock.resize(static_cast<std::size_t>(FBlockSize));
  return FWriteBlock.data();
}

void TAKBFile::WriteChunk(const std::uint8_t* Data, std::int32_t Size) {
  if (FPool) return QueueChunk(Data, Size);
  if (FMode == cmStore && FPassword.empty()) return WriteStoredChunk(Data, Size);
  FDataSize += Size;
  if (!CompressBuffer(Data, Size, FChunk, FPassword, FKeyType, FMode, true)) FailWrite(msg::kCompressionError);
  StoreChunk(FChunk);
}

// A plain stored chunk is its header and the bytes as they are: both go to the file from
// where they are, without a copy into a chunk buffer.
void TAKBFile::WriteStoredChunk(const std::uint8_t* Data, std::int32_t Size) {
  FDataSize += Size;
  StoreStoredChunk(Data, Size);
}

// Header and payload of a stored chunk, the payload encrypted already when the file is.
void TAKBFile::StoreStoredChunk(const std::uint8_t* Payload, std::int32_t Size) {
  std::uint8_t header[kChunkHeaderSize];
  StoreStoredChunkHeader(Size, FHeader.Encrypted == 1, header);
  if (std::fwrite(header, 1, sizeof header, FStream) != sizeof header ||
      std::fwrite(Payload, 1, static_cast<std::size_t>(Size), FStream) != static_cast<std::size_t>(Size))
    FailWrite(Named(msg::kCannotWrite) + ": " + std::strerror(errno));
}

void TAKBFile::StoreChunk(const std::vector<std::uint8_t>& Chunk) {
  if (std::fwrite(Chunk.data(), 1, Chunk.size(), FStream) != Chunk.size())
    FailWrite(Named(msg::kCannotWrite) + ": " + std::strerror(errno));
}

std::string TAKBFile::DirectError() {
  const std::lock_guard<std::mutex> hold(FDirectErrorLock);
  return FDirectError;
}

void TAKBFile::FailWrite(const std::string& Message) {
  FWriteError = Message;
  if (FPool) FPool->Cancel();
  throw Exception(FWriteError);
}

// A block for the pool. The waiting block changes places with the slot's buffer, so
// the bytes the caller gave are copied once, into the block.
void TAKBFile::QueueChunk(const std::uint8_t* Data, std::int32_t Size) {
  FDataSize += Size;
  if (FMode == cmStore) return AddToStoredGroup(Data, Size);
  if (FPool->Full()) StoreOldestChunk();
  TCoderSlot& slot = FPool->FillSlot();
  if (Data == FWriteBlock.data()) {
    std::swap(slot.Input, FWriteBlock);
  } else {
    slot.Input.assign(Data, Data + Size);
  }
  slot.InputSize = Size;
  FPool->Submit();
  StoreCodedChunks();
}

// Stored blocks gather in the slot being filled until it holds a group. A short block is
// the last before a flush and ends its group, so only a group's last block is short.
void TAKBFile::AddToStoredGroup(const std::uint8_t* Data, std::int32_t Size) {
  if (FGroupBlocks == 0 && FPool->Full()) StoreOldestChunk();
  TCoderSlot& slot = FPool->FillSlot();
  if (FGroupBlocks == 0) {
    slot.Input.resize(static_cast<std::size_t>(kStoredGroup * FBlockSize));
    slot.InputSize = 0;
  }
  std::memcpy(slot.Input.data() + slot.InputSize, Data, static_cast<std::size_t>(Size));
  slot.InputSize += Size;
  if (++FGroupBlocks == kStoredGroup || Size < FBlockSize) SubmitStoredGroup();
  StoreCodedChunks();
}

// A direct group goes to the file's end as the caller's thread sees it: the stream is
// emptied first, and set there again when the pool has drained (Flush).
void TAKBFile::SubmitStoredGroup() {
  TCoderSlot& slot = FPool->FillSlot();
  if (FDirectFd >= 0) {
    if (FDirectEnd < 0) {
      if (std::fflush(FStream) != 0) FailWrite(Named(msg::kCannotWrite) + ": " + std::strerror(errno));
      FDirectEnd = FDirectStored = ::ftello(FStream);
    }
    slot.Offset = FDirectEnd;
    FDirectEnd += FGroupBlocks * std::int64_t{kChunkHeaderSize} + slot.InputSize;
  }
  FGroupBlocks = 0;
  FPool->Submit();
}

// A worker's job: the group's blocks, each one chunk's payload, encrypted side by side
// when the file has a password; written with their headers at the group's offset where
// the workers write.
bool TAKBFile::CodeStoredGroup(TCoderSlot& Job) {
  const bool encrypted = FHeader.Encrypted == 1;
  const std::int64_t block = BlockSizeForMode(cmStore);
  std::uint8_t* blocks[kStoredGroup];
  std::int64_t sizes[kStoredGroup];
  std::uint8_t headers[kStoredGroup][kChunkHeaderSize];
  iovec pieces[2 * kStoredGroup];
  int count = 0;
  for (std::int64_t at = 0; at < Job.InputSize; at += block, ++count) {
    blocks[count] = Job.Input.data() + at;
    sizes[count] = std::min(block, Job.InputSize - at);
    StoreStoredChunkHeader(static_cast<std::int32_t>(sizes[count]), encrypted, headers[count]);
    pieces[2 * count] = {headers[count], kChunkHeaderSize};
    pieces[2 * count + 1] = {blocks[count], static_cast<std::size_t>(sizes[count])};
  }
  if (encrypted) EncryptEachWithPassword(FPassword, FKeyType, blocks, sizes, count);
  if (FDirectFd < 0) return true;
  const std::string failure = WriteAllAt(FDirectFd, pieces, 2 * count, Job.Offset);
  if (failure.empty()) return true;
  const std::lock_guard<std::mutex> hold(FDirectErrorLock);
  if (FDirectError.empty()) FDirectError = Named(msg::kCannotWrite) + ": " + failure;
  return false;
}

void TAKBFile::StoreOldestChunk() {
  const TCoderSlot& slot = FPool->WaitOldest();
  if (!slot.Ok) {
    const std::string direct = DirectError();
    FailWrite(direct.empty() ? msg::kCompressionError : direct);
  }
  if (FMode != cmStore) {
    StoreChunk(slot.Output);
  } else if (FDirectFd < 0) {  // else the worker wrote the group
    for (std::int64_t at = 0; at < slot.InputSize; at += FBlockSize) {
      const auto size = static_cast<std::int32_t>(std::min(FBlockSize, slot.InputSize - at));
      StoreStoredChunk(slot.Input.data() + at, size);
    }
  } else {  // the groups are taken in the order of the file, so all before this one are written too
    const std::int64_t blocks = (slot.InputSize + FBlockSize - 1) / FBlockSize;
    FDirectStored = slot.Offset + blocks * kChunkHeaderSize + slot.InputSize;
  }
  FPool->ReleaseOldest();
}

// Stores the chunks finished at the head of the pool without waiting for the others.
void TAKBFile::StoreCodedChunks() {
  while (FPool->Pending() > 0 && FPool->OldestDone()) StoreOldestChunk();
}

void TAKBFile::Flush() {
  if (!FWriteError.empty()) throw Exception(FWriteError);
  const bool inPool = FPool && (FPool->Pending() > 0 || FGroupBlocks > 0);
  if (!FWriting || (FBlockPos <= 0 && !inPool)) return;
  if (FBlockPos > 0) {
    const auto waiting = static_cast<std::int32_t>(FBlockPos);
    FBlockPos = 0;
    WriteChunk(FWriteBlock.data(), waiting);
  }
  if (FGroupBlocks > 0) SubmitStoredGroup();
  while (FPool && FPool->Pending() > 0) StoreOldestChunk();
  if (FDirectEnd >= 0) {
    if (::fseeko(FStream, FDirectEnd, SEEK_SET) != 0) FailWrite(Named(msg::kCannotWrite) + ": " + std::strerror(errno));
    FDirectEnd = -1;
  }
  if (std::fflush(FStream) != 0) FailWrite(Named(msg::kCannotWrite) + ": " + std::strerror(errno));
}

std::int64_t TAKBFile::StoredLength() {
  if (!FWriteError.empty()) throw Exception(FWriteError);
  if (!FWriting) throw Exception(Named(msg::kCannotWrite));
  if (FDirectEnd >= 0) return FDirectStored;
  if (std::fflush(FStream) != 0) FailWrite(Named(msg::kCannotWrite) + ": " + std::strerror(errno));
  const off_t length = ::ftello(FStream);
  if (length < 0) FailWrite(Named(msg::kCannotWrite) + ": " + std::strerror(errno));
  return length;
}

std::unique_ptr<TAKBFile> TAKBFile::FollowingReader(std::shared_ptr<TWrittenExtent> Extent, int Threads) {
  const int written = FWriting && FStream != nullptr ? ::fileno(FStream) : -1;
  if (written < 0) return nullptr;
  const std::int64_t firstChunk = kAkbHeaderSize + FHeader.DescriptionSize;
  return std::unique_ptr<TAKBFile>(
      new TAKBFile(OpenFollowingSource(written, FFileName, std::move(Extent), firstChunk), *this, Threads));
}

void TAKBFile::Rewind() {
  Flush();
  if (FWriting) {
    // The file just written is read back through its own descriptor; a sink of another
    // kind cannot be, and reading it fails.
    std::fflush(FStream);
    const int written = ::fileno(FStream);
    if (written >= 0) FSource = OpenFileSource(written, FFileName);
  }
  FReadPos = kAkbHeaderSize + FHeader.DescriptionSize;
  FWriting = false;
  FReadFailed = false;
  FWriteBlock = TJobBytes();
  FBlock.clear();
  FBlockSize = 0;
  FBlockPos = -1;
  FPlainRead = 0;
  FEndsHere = false;
  StartPool();
}

void TAKBFile::RequireWholeData() {
  FWholeData = true;
  // Walking the chunk headers of a streamed source would read it twice; its chain is
  // checked as its data is decoded instead (NoteDecodedChunk, EndOfData), so a cut one fails
  // its read before the reader has all of it.
  if (FSource != nullptr && !FSource->ReadsAnywhereCheaply()) return;
  const std::int64_t length = FileLength();
  std::int64_t last = -1, plain = 0;
  TChunkHeader header{};
  std::string error;
  for (std::int64_t at = kAkbHeaderSize + FHeader.DescriptionSize; at < length;) {
    std::uint8_t head[kChunkHeaderSize];
    if (!ReadSource(head, sizeof head, at, error)) FailRead(error.empty() ? Named(msg::kFile, msg::kEndsEarly) : error);
    header = TChunkHeader::Load(head);
    if (!ChunkSizesValid(header, FMode)) FailRead(msg::kDecompressionError);
    const std::int64_t size = kChunkHeaderSize + std::int64_t{header.ExtraSize} + header.PackedSize;
    if (size > length - at) FailRead(Named(msg::kFile, msg::kEndsEarly));
    last = at;
    plain += header.OriginalSize;
    at += size;
  }
  if (last < 0) FailRead(Named(msg::kFile, msg::kEndsEarly));
  FWalkedDataSize = plain;
  if (header.OriginalSize < BlockSizeForMode(FMode)) return;
  // A whole block last: only the server's end of stream tells a finished file from one cut there.
  std::vector<std::uint8_t> chunk(static_cast<std::size_t>(length - last)), decoded;
  if (!ReadSource(chunk.data(), static_cast<std::int64_t>(chunk.size()), last, error))
    FailRead(error.empty() ? Named(msg::kCannotRead) : error);
  if (!DecompressBuffer(chunk.data(), static_cast<std::int64_t>(chunk.size()), decoded, FPassword, FKeyType))
    FailRead(msg::kDecompressionError);
  if (!EndsWithBackupStreamEnd(decoded.data(), decoded.size(), plain)) FailRead(Named(msg::kFile, msg::kEndsEarly));
}

// Whether the data decoded so far ends where a writer ends it (see RequireWholeData).
void TAKBFile::NoteDecodedChunk() {
  FPlainRead += FBlockSize;
  FEndsHere = FBlockSize < BlockSizeForMode(FMode) ||
              EndsWithBackupStreamEnd(FBlock.data(), FBlock.size(), FPlainRead);
}

void TAKBFile::EndOfData() {
  if (FWholeData && !FEndsHere) FailRead(Named(msg::kFile, msg::kEndsEarly));
}

// True when all Count bytes came. Otherwise Error holds the source's reason when it gave
// one, and is empty for bytes that are not there.
bool TAKBFile::ReadSource(void* Buffer, std::int64_t Count, std::int64_t Offset, std::string& Error) {
  Error.clear();
  if (FSource == nullptr) {
    Error = Named(msg::kCannotRead);
    return false;
  }
  try {
    return FSource->ReadAt(Buffer, Count, Offset) == Count;
  } catch (const std::exception& cause) {
    Error = Named(msg::kCannotRead) + ": " + cause.what();
    return false;
  }
}

std::int64_t TAKBFile::FileLength() {
  if (!FWriting) return FSource ? FSource->Size() : 0;
  std::fflush(FStream);
  const long position = std::ftell(FStream);
  std::fseek(FStream, 0, SEEK_END);
  const long length = std::ftell(FStream);
  std::fseek(FStream, position, SEEK_SET);
  if (position < 0 || length < 0) RaiseStreamError(FFileName);
  return length;
}

void TAKBFile::FailRead(const std::string& Message) {
  FBlock.clear();
  FBlock.shrink_to_fit();
  FBlockSize = 0;
  FBlockPos = 0;
  FReadFailed = true;
  throw Exception(Message);
}

// The next whole chunk of the file into Chunk. False at the end of the data (Error
// empty) or when the chunk cannot be read (Error says why).
template <class TBytes>
bool TAKBFile::ReadChunkBytes(TBytes& Chunk, std::string& Error) {
  const std::int64_t position = FReadPos;
  const std::int64_t length = FileLength();
  if (position >= length) return false;
  std::uint8_t head[kChunkHeaderSize];
  if (!ReadSource(head, sizeof head, position, Error)) {
    if (Error.empty()) Error = Named(msg::kCannotRead);
    return false;
  }
  const TChunkHeader header = TChunkHeader::Load(head);
  // Sizes are checked against the header's own limits and the file before any buffer
  // of the claimed size is taken.
  if (!IsKnownMode(header.Mode)) {
    Error = UnknownModeText(header.Mode);
    return false;
  }
  if (!ChunkSizesValid(header, FMode)) {
    Error = msg::kDecompressionError;
    return false;
  }
  const std::int64_t rest = std::int64_t{header.ExtraSize} + header.PackedSize;
  if (rest > length - position - kChunkHeaderSize) {
    Error = Named(msg::kCannotRead);
    return false;
  }
  Chunk.resize(static_cast<std::size_t>(kChunkHeaderSize + rest));
  std::memcpy(Chunk.data(), head, sizeof head);
  if (!ReadSource(Chunk.data() + kChunkHeaderSize, rest, position + kChunkHeaderSize, Error)) {
    if (Error.empty()) Error = Named(msg::kCannotRead);
    return false;
  }
  FReadPos = position + kChunkHeaderSize + rest;
  return true;
}

std::int64_t TAKBFile::ReadChunk() {
  if (FReadFailed) return 0;
  if (FPool) return TakeDecodedChunk();
  FBlock.clear();
  FBlockSize = 0;
  FBlockPos = 0;
  std::string error;
  if (!ReadChunkBytes(FChunk, error)) {
    if (!error.empty()) FailRead(error);
    EndOfData();
    return 0;
  }
  if (!DecompressBuffer(FChunk.data(), static_cast<std::int64_t>(FChunk.size()), FBlock, FPassword, FKeyType)) {
    FailRead(msg::kDecompressionError);
  }
  FBlockSize = static_cast<std::int64_t>(FBlock.size());
  NoteDecodedChunk();
  return FBlockSize;
}

// Fills the free slots of the pool with the chunks that follow. A chunk that cannot be
// read goes in as a failed job, so that its error comes after the chunks before it.
// The end of the data is looked for again next time: a file being written may grow.
void TAKBFile::ReadAhead() {
  while (!FReadAheadEnded && !FPool->Full()) {
    TCoderSlot& slot = FPool->FillSlot();
    slot.Error.clear();
    if (!ReadChunkBytes(slot.Input, slot.Error)) {
      if (slot.Error.empty()) return;
      FReadAheadEnded = true;
    }
    slot.InputSize = static_cast<std::int64_t>(slot.Input.size());
    FPool->Submit();
  }
}

std::int64_t TAKBFile::TakeDecodedChunk() {
  ReadAhead();
  FBlockSize = 0;
  FBlockPos = 0;
  if (FPool->Pending() == 0) {
    FBlock.clear();
    EndOfData();
    return 0;
  }
  TCoderSlot& slot = FPool->WaitOldest();
  if (!slot.Ok) {
    const std::string error = slot.Error.empty() ? std::string(msg::kDecompressionError) : slot.Error;
    FPool->Cancel();
    FailRead(error);
  }
  std::swap(FBlock, slot.Output);
  FPool->ReleaseOldest();
  FBlockSize = static_cast<std::int64_t>(FBlock.size());
  NoteDecodedChunk();
  ReadAhead();
  return FBlockSize;
}

std::int64_t TAKBFile::Read(void* Buffer, std::int64_t Count) {
  if (Count < 1 || FReadFailed || FWriting) return 0;
  auto* dest = static_cast<std::uint8_t*>(Buffer);
  if (FBlockPos == -1 && ReadChunk() == 0) return 0;
  if (FBlockPos + Count < FBlockSize) {
    std::memcpy(dest, FBlock.data() + FBlockPos, static_cast<std::size_t>(Count));
    FBlockPos += Count;
    return Count;
  }
  std::int64_t copied = FBlockSize - FBlockPos;
  if (copied > 0) std::memcpy(dest, FBlock.data() + FBlockPos, static_cast<std::size_t>(copied));
  FBlockPos = FBlockSize;
  while (ReadChunk() > 0) {
    const std::int64_t wanted = Count - copied;
    if (wanted < FBlockSize) {
      std::memcpy(dest + copied, FBlock.data(), static_cast<std::size_t>(wanted));
      FBlockPos = wanted;
      return Count;
    }
    std::memcpy(dest + copied, FBlock.data(), static_cast<std::size_t>(FBlockSize));
    copied += FBlockSize;
    FBlockPos = FBlockSize;
  }
  return copied;
}

std::int64_t TAKBFile::GetFileSize() {
  Flush();
  return FileLength();
}

std::int64_t TAKBFile::GetDataSize() {
  Flush();
  return FDataSize;
}

float TAKBFile::GetRatio() {
  Flush();
  if (FDataSize == 0) return 0.0f;
  const double data = static_cast<double>(FDataSize);
  return static_cast<float>((data - static_cast<double>(FileLength())) / data * 100.0);
}

bool AkbChunksReachEnd(TBlockSource& Source) {
  try {
    std::uint8_t bytes[kAkbHeaderSize];
    if (Source.ReadAt(bytes, sizeof bytes, 0) != static_cast<std::int64_t>(sizeof bytes)) return false;
    const TAKBHeader header = TAKBHeader::Load(bytes);
    if (std::memcmp(header.Signature, "AKBF", 4) != 0 || !IsKnownMode(header.Mode)) return false;
    if (header.DescriptionSize < 0 || header.DescriptionSize > kAkbDescriptionSize) return false;
    const std::int64_t length = Source.Size();
    std::int64_t at = kAkbHeaderSize + header.DescriptionSize;
    if (at >= length) return false;
    while (at < length) {
      std::uint8_t head[kChunkHeaderSize];
      if (Source.ReadAt(head, sizeof head, at) != static_cast<std::int64_t>(sizeof head)) return false;
      const TChunkHeader chunk = TChunkHeader::Load(head);
      if (!chunk.HasSignature() || !ChunkSizesValid(chunk, header.Mode)) return false;
      at += kChunkHeaderSize + std::int64_t{chunk.ExtraSize} + chunk.PackedSize;
    }
    return at == length;
  } catch (const std::exception&) {
    return false;
  }
}

int ProbeAkbPassword(const std::string& FileName, const std::string& Password, std::string& Message, int& KeyType) {
  KeyType = -1;
  int code = 0;
  const TDescriptor file{OpenForProbe(FileName, code, Message)};
  if (file.Fd < 0) return code;  // missing, or no backup file, as a short one is not
  return ProbeSource(*OpenFileSource(file.Fd, FileName), Password, Message, KeyType);
}

std::unique_ptr<TAKBFile> OpenProbedAkbFile(const std::string& FileName, const std::string& Password, int& Code,
                                            std::string& Message, int& KeyType, int Threads) {
  KeyType = -1;
  const TDescriptor file{OpenForProbe(FileName, Code, Message)};
  if (Code != 0) return nullptr;
  if (file.Fd < 0) throw Exception(NamedText(msg::kFile, FileName, msg::kNotAkb));
  return OpenProbedAkbFile(OpenFileSource(file.Fd, FileName), FileName, Password, Code, Message, KeyType, Threads);
}

std::unique_ptr<TBlockSource> OpenAkbFileSource(const std::string& FileName, int& Code, std::string& Message) {
  const TDescriptor file{OpenForProbe(FileName, Code, Message)};
  if (Code != 0) return nullptr;
  if (file.Fd < 0) throw Exception(NamedText(msg::kFile, FileName, msg::kNotAkb));
  return OpenFileSource(file.Fd, FileName);
}

std::unique_ptr<TAKBFile> OpenProbedAkbFile(std::unique_ptr<TBlockSource> Source, const std::string& FileName,
                                            const std::string& Password, int& Code, std::string& Message,
                                            int& KeyType, int Threads) {
  Code = ProbeSource(*Source, Password, Message, KeyType);
  if (Code != 0) return nullptr;
  return std::make_unique<TAKBFile>(std::move(Source), FileName, KeyType, Password, Threads);
}

}  // namespace codec
