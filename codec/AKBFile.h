#pragma once
// TAKBFile: the ".akb" backup file (128-byte header with a password check, a 300-byte
// description area, then one chunk per block of plain bytes; layout in FORMAT.md). It
// behaves like a sequential stream: writing buffers data into blocks and stores each
// full block as one chunk; reading decodes chunk after chunk, taking the bytes from a
// TBlockSource (BlockSource.h): a local file, or an object in a store.
//
// With more than one coder thread, chunks of the compressing modes are coded (or
// decoded, except zstd chunks, which the caller decodes) by a pool of that many threads
// while the caller goes on, and stored (or
// handed out) in order; stored chunks are written by the pool where the file takes
// positioned writes. The file is the same byte for byte as with one thread, which codes on
// the caller's thread (stored chunks with a password in groups of four blocks, stored when
// a group is full or at a flush). Errors of chunks coded in the pool surface at a later
// call, with the same texts. The pool's threads end with the object.
//
// One object is used by one thread at a time; separate objects share nothing. Errors
// raise codec::Exception with the system's message texts. Writing and reading errors
// are sticky: after a failed chunk write the size queries report the failure again,
// and after a failed chunk read every later Read returns 0.
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "codec/BlockSource.h"
#include "codec/CoderPool.h"
#include "codec/WrittenExtent.h"

namespace codec {

inline constexpr std::uint16_t kOpenCreate = 0xFFFF;  // create (replace) and write
inline constexpr std::uint16_t kOpenReadShared = 64;  // read; others may read and write
inline constexpr int kAkbHeaderSize = 128;
inline constexpr int kAkbDescriptionSize = 300;

struct TAKBHeader {
  char Signature[4];  // "AKBF"
  float Version;      // 3.0 written, ignored on reading
  std::uint8_t Encrypted;
  std::uint32_t CheckCrc;
  std::uint8_t Mode;
  std::int32_t DescriptionSize;
  std::uint8_t Reserved[10];
  std::uint8_t CheckBlock[100];

  void Store(std::uint8_t* Out) const;               // 128 bytes, little-endian
  static TAKBHeader Load(const std::uint8_t* In);    // REQUIRES: 128 readable bytes
};

// The fixed plain check block known to every writer and reader (FORMAT.md).
extern const std::uint8_t kAkbCheckBlock[100];

class TAKBFile {
 public:
  // OpenMode kOpenCreate: create for writing with Level -1 (stored) to 11 (mode Level + 1);
  // a Level outside that range is refused. Any other OpenMode: open for reading (Level
  // ignored); a file or chunk of a mode this version does not know is refused by its number. KeyType 0 keys with RIPEMD-128, other values with RIPEMD-256; an empty
  // Password means no encryption. Threads: coder threads (1 or below: none).
  TAKBFile(const std::string& FileName, std::uint16_t OpenMode, int Level, int KeyType, const std::string& Password,
           int Threads = 1);
  // The same on a file that is already open, never reopened by name: the object works on a
  // duplicate of Descriptor (the caller keeps and closes its own). kOpenCreate empties the
  // file and writes it; REQUIRES a regular file open for reading and writing. Other modes
  // read it from its start; a descriptor of no regular file is refused as no ".akb" file.
  // FileName only names the file in messages.
  TAKBFile(int Descriptor, const std::string& FileName, std::uint16_t OpenMode, int Level, int KeyType,
           const std::string& Password, int Threads = 1);
  // Writes a new file into Sink, a stream of some other kind than a local file (an upload),
  // which the object owns and closes. The bytes are those the other constructors write with
  // the same settings. REQUIRES: Sink writable, at its start, and able to seek back within
  // the header and description area. FileName only names the file in messages.
  TAKBFile(std::FILE* Sink, const std::string& FileName, int Level, int KeyType, const std::string& Password,
           int Threads = 1);
  // Reads the file whose bytes Source holds, which the object owns, from its start.
  // FileName only names the file in messages. Errors the source raises reach the caller
  // as the read failure they cause, with the source's text after the codec's.
  TAKBFile(std::unique_ptr<TBlockSource> Source, const std::string& FileName, int KeyType,
           const std::string& Password, int Threads = 1);
  // Stores a waiting partial block; a failure here is swallowed (the size queries,
  // called before destruction by the backup run, report it).
  ~TAKBFile();
  TAKBFile(const TAKBFile&) = delete;
  TAKBFile& operator=(const TAKBFile&) = delete;

  // Overwrites the description area with the first 300 characters of Text.
  void SetDescription(const std::string& Text);
  // Takes all of Count (returns it) or raises. Count 0 or below writes nothing.
  std::int64_t Write(const void* Buffer, std::int64_t Count);
  // Bytes copied; fewer than Count only at the end of the data; 0 for Count below 1.
  std::int64_t Read(void* Buffer, std::int64_t Count);
  // Stores the bytes waiting in the block as a chunk (writing only).
  void Flush();
  // Writing: the length up to which the file holds every chunk stored so far, handed to
  // the file first (the stream's buffer emptied); an end of a chunk, or of the description
  // area before the first. A chunk still in the pool counts once it is stored.
  std::int64_t StoredLength();
  // Writing a local file, before its first chunk: a reader of it that follows this writer,
  // reading back from the file (a descriptor of its own) only as far as Extent says it is
  // stored, from the first chunk on; it takes the header and key of this writer, so it
  // neither reads the header nor tests the password again. nullptr for a sink of another
  // kind (an upload). The reader is an object of its own, for another thread.
  std::unique_ptr<TAKBFile> FollowingReader(std::shared_ptr<TWrittenExtent> Extent, int Threads);
  // From here on the object reads, starting at the first chunk.
  void Rewind();
  // For a reader of a backup: the data must end where its writer ended it, after a chunk
  // shorter than a block or after a whole block that ends with the end of the server's
  // backup stream (BackupStreamEnd.h); a file cut at a chunk boundary, or holding no chunk,
  // does not. Raises the incomplete-file message now when the file as it stands ends
  // early (decoding at most its last chunk), and from then on at the Read that reaches an
  // early end, as a read failure. A source that streams (an object in a store) is not walked
  // now: its cut shows only at that Read. REQUIRES: reading.
  void RequireWholeData();
  // The plain bytes the chunks hold, as RequireWholeData counted them walking the file: 0
  // when it did not walk them (a source that streams, or not called).
  std::int64_t WalkedDataSize() const { return FWalkedDataSize; }
  std::int64_t GetFileSize();
  std::int64_t GetDataSize();
  // Saving in percent: (data - file) / data * 100; 0 before any data.
  float GetRatio();

  // The description area up to its last byte that is not zero (it may hold zero bytes).
  const std::string& Description() const { return FDescription; }
  const TAKBHeader& Header() const { return FHeader; }
  std::uint8_t Mode() const { return FMode; }

 private:
  // The follower of Writer (FollowingReader).
  TAKBFile(std::unique_ptr<TBlockSource> Source, const TAKBFile& Writer, int Threads);
  void Begin(int Descriptor, int Level);
  void Create(int Level);
  void Open();
  std::uint8_t* WaitingBlock();
  void WriteChunk(const std::uint8_t* Data, std::int32_t Size);
  void WriteStoredChunk(const std::uint8_t* Data, std::int32_t Size);
  void StoreStoredChunk(const std::uint8_t* Payload, std::int32_t Size);
  void QueueChunk(const std::uint8_t* Data, std::int32_t Size);
  void AddToStoredGroup(const std::uint8_t* Data, std::int32_t Size);
  void SubmitStoredGroup();
  bool CodeStoredGroup(TCoderSlot& Job);
  std::string DirectError();
  void StoreOldestChunk();
  void StoreCodedChunks();
  void StoreChunk(const std::vector<std::uint8_t>& Chunk);
  [[noreturn]] void FailWrite(const std::string& Message);
  std::int64_t ReadChunk();
  std::int64_t TakeDecodedChunk();
  void ReadAhead();
  template <class TBytes>
  bool ReadChunkBytes(TBytes& Chunk, std::string& Error);
  void StartPool();
  // The pool's workers for this direction and mode, of the FThreads the file may use.
  int CoderThreads() const;
  void FailRead(const std::string& Message);
  void NoteDecodedChunk();
  void EndOfData();
  bool ReadSource(void* Buffer, std::int64_t Count, std::int64_t Offset, std::string& Error);
  std::int64_t FileLength();
  std::string Named(const char* First, const char* Second = "") const;
  std::string UnknownModeText(int Mode) const;

  std::uint8_t FMode = 0;
  std::string FPassword;
  std::string FFileName;
  std::int64_t FDataSize = 0;
  std::uint16_t FOpenMode = 0;
  int FKeyType = 0;
  TAKBHeader FHeader{};
  std::string FDescription;
  std::vector<std::uint8_t> FBlock;  // reading: the decoded chunk
  TJobBytes FWriteBlock;             // writing: the block being filled
  std::vector<std::uint8_t> FChunk;  // the chunk being stored or read, on the caller's thread
  std::int64_t FBlockPos = 0;
  std::int64_t FBlockSize = 0;
  std::FILE* FStream = nullptr;                 // written to; none for a reader
  std::unique_ptr<TBlockSource> FSource;        // read from; after Rewind, the file written
  std::int64_t FReadPos = 0;                    // where the next chunk starts in FSource
  bool FWriting = false;
  std::string FWriteError;  // set once a chunk could not be stored
  bool FReadFailed = false;
  int FThreads = 1;
  std::unique_ptr<TCoderPool> FPool;  // with more than one thread, or for stored chunks with a password
  int FGroupBlocks = 0;               // stored, in a pool: blocks in the slot being filled
  int FDirectFd = -1;                 // stored, in a pool: the workers write their groups here
  std::int64_t FDirectEnd = -1;       // where the next group goes; -1: at the stream's position
  std::int64_t FDirectStored = 0;     // while FDirectEnd is set: the file is whole up to here
  std::mutex FDirectErrorLock;
  std::string FDirectError;           // the first group a worker could not write
  bool FReadAheadEnded = false;       // no chunk after those in the pool
  bool FWholeData = false;            // RequireWholeData was called
  std::int64_t FPlainRead = 0;        // plain bytes decoded since the first chunk
  std::int64_t FWalkedDataSize = 0;   // see WalkedDataSize
  bool FEndsHere = false;             // what was decoded ends where a writer ends
};

// Whether the ".akb" file whose bytes Source holds has the layout of one that was finished:
// after its description area at least one chunk, each of sound sizes, the last ending at
// the source's end. Reads the chunk headers only, needs no password. A file cut at a chunk
// boundary passes (RequireWholeData tells it); a head alone, or a head before bytes of
// another kind, does not. Errors of the source read as false.
bool AkbChunksReachEnd(TBlockSource& Source);

// Codes of ProbeAkbPassword.
inline constexpr int spFileNotFound = -100;
inline constexpr int spNoPassword = -102;
inline constexpr int spBadPassword = -103;

// 0: readable with Password (not an ".akb" file, not encrypted, or a match; KeyType is
// the matching key type, else -1). Negative codes set Message. Raises only when the
// file exists but cannot be opened.
int ProbeAkbPassword(const std::string& FileName, const std::string& Password, std::string& Message, int& KeyType);

// ProbeAkbPassword and, when its Code is 0, the file opened for reading with the key type
// found, both on one open of FileName: the file probed is the file read, whatever the name
// names meanwhile. nullptr when Code is not 0; raises as the probe and the constructor do.
std::unique_ptr<TAKBFile> OpenProbedAkbFile(const std::string& FileName, const std::string& Password, int& Code,
                                            std::string& Message, int& KeyType, int Threads = 1);
// The regular file FileName as a source for the call below (one open: the file read is the
// file opened); nullptr with Code spFileNotFound and its Message when it is missing; raises
// as the call above does for anything else.
std::unique_ptr<TBlockSource> OpenAkbFileSource(const std::string& FileName, int& Code, std::string& Message);
// The same on the bytes of Source (the object read is the object probed); a source too
// short for a header probes as no ".akb" file and is then refused by the reader.
std::unique_ptr<TAKBFile> OpenProbedAkbFile(std::unique_ptr<TBlockSource> Source, const std::string& FileName,
                                            const std::string& Password, int& Code, std::string& Message,
                                            int& KeyType, int Threads = 1);

}  // namespace codec
