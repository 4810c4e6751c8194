#include "codec/BZip2Writer.h"

#include <divsufsort.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/LargeBuffer.h"

namespace codec {
namespace {

template <class T>
using TWorkVector = std::vector<T, platform::TLargePageAllocator<T>>;

constexpr int kGroupSize = 50;      // symbols coded with one table
constexpr int kMaxCodeLength = 17;  // decoders take up to 20
constexpr int kMaxTables = 6;
constexpr int kMaxAlphabet = 258;   // RUNA, RUNB, 255 move-to-front positions, end of block
constexpr int kTableIterations = 4;
constexpr int kRunA = 0, kRunB = 1;

// ---- checksum: the format's CRC32, most significant bit first (polynomial 04C11DB7),
// eight bytes a step

struct TCrcTables {
  std::uint32_t T[8][256];
  TCrcTables() {
    for (std::uint32_t b = 0; b < 256; ++b) {
      std::uint32_t crc = b << 24;
      for (int bit = 0; bit < 8; ++bit) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
      T[0][b] = crc;
    }
    for (int k = 1; k < 8; ++k)
      for (int b = 0; b < 256; ++b) T[k][b] = (T[k - 1][b] << 8) ^ T[0][T[k - 1][b] >> 24];
  }
};

const TCrcTables kCrc;

std::uint32_t BlockCrc(const std::uint8_t* Data, std::size_t Size) {
  std::uint32_t crc = 0xFFFFFFFFu;
  const auto& t = kCrc.T;
  for (; Size >= 8; Data += 8, Size -= 8) {
    crc ^= std::uint32_t{Data[0]} << 24 | std::uint32_t{Data[1]} << 16 | std::uint32_t{Data[2]} << 8 | Data[3];
    crc = t[7][crc >> 24] ^ t[6][(crc >> 16) & 255] ^ t[5][(crc >> 8) & 255] ^ t[4][crc & 255] ^ t[3][Data[4]] ^
          t[2][Data[5]] ^ t[1][Data[6]] ^ t[0][Data[7]];
  }
  for (; Size > 0; ++Data, --Size) crc = (crc << 8) ^ t[0][(crc >> 24) ^ *Data];
  return ~crc;
}

// ---- bits, most significant first

class TBitWriter {
 public:
  // Writes after the bytes Out holds; Finish cuts Out to what was written.
  explicit TBitWriter(std::vector<std::uint8_t>& Out) : FOut(Out), FAt(Out.size()) {}
  // REQUIRES: Count <= 32, Value < 2^Count.
  void Put(int Count, std::uint32_t Value) {
    FBits = (FBits << Count) | Value;
    FCount += Count;
    if (FCount >= 32) {
      FCount -= 32;
      PutWord(static_cast<std::uint32_t>(FBits >> FCount));
    }
  }
  void Put48(std::uint64_t Value) {
    Put(24, static_cast<std::uint32_t>(Value >> 24));
    Put(24, static_cast<std::uint32_t>(Value & 0xFFFFFF));
  }
  // The last byte filled with zero bits.
  void Finish() {
    if (FCount % 8 != 0) Put(8 - FCount % 8, 0);
    Room(FCount / 8);
    for (; FCount > 0; FCount -= 8) FOut[FAt++] = static_cast<std::uint8_t>(FBits >> (FCount - 8));
    FOut.resize(FAt);
  }

 private:
  void Room(std::size_t Bytes) {
    if (FAt + Bytes > FOut.size()) FOut.resize(std::max(FAt + Bytes + 65536, FOut.size() + FOut.size() / 2));
  }
  void PutWord(std::uint32_t Word) {
    Room(4);
    const std::uint32_t bigEndian = __builtin_bswap32(Word);
    std::memcpy(FOut.data() + FAt, &bigEndian, 4);
    FAt += 4;
  }

  std::vector<std::uint8_t>& FOut;
  std::size_t FAt;
  std::uint64_t FBits = 0;
  int FCount = 0;
};

// ---- the work of one block, kept by the thread

// Buffers only grow, so that a thread's later blocks neither take nor clear memory.
template <class T>
T* Room(TWorkVector<T>& Buffer, std::size_t Size) {
  if (Buffer.size() < Size) Buffer.resize(Size);
  return Buffer.data();
}

struct TBlockWork {
  std::size_t Length = 0;             // of the block
  std::array<bool, 256> Present{};    // the byte values in the block
  TWorkVector<std::uint8_t> Block;    // after the run-length step; then its root at its least rotation
  TWorkVector<std::int32_t> Sorted;   // its suffix array
  TWorkVector<std::uint8_t> Last;     // the last column of the sorted rotations
  TWorkVector<std::uint16_t> Symbols;
  std::vector<std::uint8_t> Selectors;
};

thread_local TBlockWork tWork;

// Runs of 4 to 255 equal bytes become 4 bytes and a count of the rest. Takes input from
// Pos on while the block has room for one more run; returns where it stopped.
std::size_t FillBlock(const std::uint8_t* Data, std::size_t Size, std::size_t Pos, std::size_t Limit,
                      TBlockWork& Work) {
  std::uint8_t* out = Room(Work.Block, Limit + 5);
  Work.Present.fill(false);
  std::size_t n = 0;
  while (Pos < Size && n < Limit) {
    const std::uint8_t c = Data[Pos];
    // most bytes start no run of four: they go as they are, one at a time
    if (Pos + 4 <= Size && (Data[Pos + 1] != c || Data[Pos + 2] != c || Data[Pos + 3] != c)) {
      out[n++] = c;
      Work.Present[c] = true;
      ++Pos;
      continue;
    }
    std::size_t run = 1;
    const std::size_t most = std::min<std::size_t>(255, Size - Pos);
    while (run < most && Data[Pos + run] == c) ++run;
    Pos += run;
    Work.Present[c] = true;
    if (run < 4) {
      for (std::size_t i = 0; i < run; ++i) out[n++] = c;
    } else {
      out[n] = out[n + 1] = out[n + 2] = out[n + 3] = c;
      out[n + 4] = static_cast<std::uint8_t>(run - 4);
      Work.Present[run - 4] = true;
      n += 5;
    }
  }
  Work.Length = n;
  return Pos;
}

// Start of the least rotation of Text[0, N), and whether two different starts give the
// same rotation (the text is a repetition of a shorter one). Least is the smallest byte
// in the text: only starts with that byte are compared, found a word at a time.
std::size_t LeastRotation(const std::uint8_t* Text, std::size_t N, std::uint8_t Least, bool& Repeats) {
  const auto next = [&](std::size_t from) {
    if (from >= N) return N;
    const void* at = std::memchr(Text + from, Least, N - from);
    return at == nullptr ? N : static_cast<std::size_t>(static_cast<const std::uint8_t*>(at) - Text);
  };
  std::size_t i = next(0), j = next(i + 1), k = 0;
  while (i < N && j < N && k < N) {
    std::size_t a = i + k, b = j + k;
    if (a >= N) a -= N;
    if (b >= N) b -= N;
    if (Text[a] == Text[b]) {
      ++k;
      continue;
    }
    // the starts from the greater side up to its mismatch each lose to their partner
    if (Text[a] > Text[b]) {
      i = next(i + k + 1);
    } else {
      j = next(j + k + 1);
    }
    if (i == j) j = next(j + 1);
    k = 0;
  }
  Repeats = k >= N;
  return std::min(i, j);
}

// Length of the shortest root that Text[0, N) repeats (N when it repeats none).
std::size_t RootLength(const std::uint8_t* Text, std::size_t N, TWorkVector<std::int32_t>& Border) {
  Room(Border, N);
  Border[0] = 0;
  for (std::size_t i = 1; i < N; ++i) {
    std::int32_t k = Border[i - 1];
    while (k > 0 && Text[i] != Text[k]) k = Border[static_cast<std::size_t>(k) - 1];
    if (Text[i] == Text[k]) ++k;
    Border[i] = k;
  }
  const std::size_t period = N - static_cast<std::size_t>(Border[N - 1]);
  return N % period == 0 ? period : N;
}

// The last column of the block's rotations in sorted order into Work.Last; returns the
// row of the block itself. A text at its least rotation that repeats no shorter one
// sorts its rotations as its suffixes, so a suffix sorter gives the order; a repeated
// root is sorted alone, each of its rows standing for as many equal rows.
std::uint32_t SortRotations(TBlockWork& Work) {
  const std::size_t n = Work.Length;
  const std::uint8_t* block = Work.Block.data();
  std::uint8_t least = 0;
  while (!Work.Present[least]) ++least;
  bool repeats = false;
  std::size_t start = LeastRotation(block, n, least, repeats);
  const std::size_t root = repeats ? RootLength(block, n, Work.Sorted) : n;
  if (repeats) start = LeastRotation(block, root, least, repeats);
  // the block is not needed as it was: its root turns in place
  std::uint8_t* rotated = Work.Block.data();
  std::rotate(rotated, rotated + start, rotated + root);
  std::int32_t* sorted = Room(Work.Sorted, root);
  if (divsufsort(rotated, sorted, static_cast<saidx_t>(root)) != 0) throw std::bad_alloc();
  const std::size_t copies = n / root;
  const auto origin = static_cast<std::int32_t>((root - start) % root);
  std::uint8_t* last = Room(Work.Last, n);
  std::uint32_t row = 0;
  for (std::size_t r = 0; r < root; ++r) {
    const std::int32_t at = sorted[r];
    if (at == origin) row = static_cast<std::uint32_t>(r * copies);
    const std::uint8_t c = rotated[at == 0 ? root - 1 : static_cast<std::size_t>(at) - 1];
    if (copies == 1) {
      last[r] = c;
    } else {
      std::memset(last + r * copies, c, copies);
    }
  }
  return row;
}

// ---- move-to-front with runs of position 0 in bijective base 2 (RUNA = 1, RUNB = 2)

struct TSymbols {
  int AlphabetSize = 0;
  std::array<bool, 256> Used{};
  std::array<std::int32_t, kMaxAlphabet> Frequency{};
  std::size_t Count = 0;
};

void PutZeroRun(std::uint32_t Run, std::uint16_t* Out, std::size_t& N, TSymbols& S) {
  // Run >= 1 written as digits of Run + 1 in base 2 without its leading 1, lowest first
  for (std::uint32_t v = Run + 1; v > 1; v >>= 1) {
    const std::uint16_t digit = (v & 1) ? kRunB : kRunA;
    Out[N++] = digit;
    ++S.Frequency[digit];
  }
}

// Moves Value to the front of Order and returns where it stood. The first sixteen
// places are searched and shifted in one register, where most values are found.
// REQUIRES: Value is in Order; Order aligned to 16 bytes.
std::size_t MoveValueToFront(std::uint8_t* Order, std::uint8_t Value) {
#if defined(__SSE2__)
  const __m128i key = _mm_set1_epi8(static_cast<char>(Value));
  const __m128i head = _mm_load_si128(reinterpret_cast<const __m128i*>(Order));
  const int match = _mm_movemask_epi8(_mm_cmpeq_epi8(head, key));
  if (match != 0) {
    const int at = __builtin_ctz(static_cast<unsigned>(match));
    // places after the value keep theirs, the ones before it move up one
    const __m128i places = _mm_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m128i keep = _mm_cmpgt_epi8(places, _mm_set1_epi8(static_cast<char>(at)));
    const __m128i moved = _mm_or_si128(_mm_and_si128(keep, head), _mm_andnot_si128(keep, _mm_slli_si128(head, 1)));
    _mm_store_si128(reinterpret_cast<__m128i*>(Order), _mm_or_si128(moved, _mm_cvtsi32_si128(Value)));
    return static_cast<std::size_t>(at);
  }
  std::size_t at = 16;
  for (;; at += 16) {
    const __m128i block = _mm_load_si128(reinterpret_cast<const __m128i*>(Order + at));
    const int found = _mm_movemask_epi8(_mm_cmpeq_epi8(block, key));
    if (found != 0) {
      at += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(found)));
      break;
    }
  }
#else
  std::size_t at = 0;
  while (Order[at] != Value) ++at;
#endif
  std::memmove(Order + 1, Order, at);
  Order[0] = Value;
  return at;
}

TSymbols MoveToFront(TBlockWork& Work) {
  TSymbols s;
  const std::size_t n = Work.Length;
  const std::uint8_t* last = Work.Last.data();
  s.Used = Work.Present;  // the last column holds the block's bytes
  // the bytes in use in increasing order; places beyond them are never reached
  alignas(16) std::array<std::uint8_t, 256> order{};
  int used = 0;
  for (int c = 0; c < 256; ++c) {
    if (s.Used[static_cast<std::size_t>(c)]) order[static_cast<std::size_t>(used++)] = static_cast<std::uint8_t>(c);
  }
  s.AlphabetSize = used + 2;
  const auto endOfBlock = static_cast<std::uint16_t>(used + 1);
  std::uint16_t* out = Room(Work.Symbols, n + 1);
  std::size_t count = 0;
  std::uint32_t zeros = 0;
  for (std::size_t i = 0; i < n; ++i) {
    const std::uint8_t value = last[i];
    if (order[0] == value) {
      ++zeros;
      continue;
    }
    if (zeros > 0) {
      PutZeroRun(zeros, out, count, s);
      zeros = 0;
    }
    const std::size_t j = MoveValueToFront(order.data(), value);
    const auto symbol = static_cast<std::uint16_t>(j + 1);
    out[count++] = symbol;
    ++s.Frequency[symbol];
  }
  if (zeros > 0) PutZeroRun(zeros, out, count, s);
  out[count++] = endOfBlock;
  ++s.Frequency[endOfBlock];
  s.Count = count;
  return s;
}

// ---- Huffman tables

// Code lengths of at most kMaxCodeLength for every symbol, unused ones included: they
// count once. Too deep a tree halves the weights and is built again. The tree is built
// from the leaves in order of weight and the inner nodes in the order they are made,
// which is also an order of weight, so the next lightest node is at the head of one.
void BuildLengths(const std::int32_t* Frequency, int N, std::uint8_t* Lengths) {
  std::array<std::uint64_t, kMaxAlphabet> leaves{};  // weight above, symbol below
  for (int i = 0; i < N; ++i)
    leaves[static_cast<std::size_t>(i)] = std::uint64_t(std::max(Frequency[i], 1)) << 16 | static_cast<unsigned>(i);
  std::array<std::uint64_t, 2 * kMaxAlphabet> weight{};
  std::array<int, 2 * kMaxAlphabet> parent{};
  std::array<int, 2 * kMaxAlphabet> depth{};
  for (;;) {
    std::sort(leaves.begin(), leaves.begin() + N);
    // nodes 0..N-1: the leaves in order of weight; N..2N-2: inner nodes as made
    for (int i = 0; i < N; ++i) weight[static_cast<std::size_t>(i)] = leaves[static_cast<std::size_t>(i)] >> 16;
    int leaf = 0, inner = N, made = N;
    const auto lightest = [&]() {
      if (leaf < N && (inner == made || weight[static_cast<std::size_t>(leaf)] <= weight[static_cast<std::size_t>(inner)]))
        return leaf++;
      return inner++;
    };
    for (; made < 2 * N - 1; ++made) {
      const int a = lightest(), b = lightest();
      weight[static_cast<std::size_t>(made)] = weight[static_cast<std::size_t>(a)] + weight[static_cast<std::size_t>(b)];
      parent[static_cast<std::size_t>(a)] = parent[static_cast<std::size_t>(b)] = made;
    }
    depth[static_cast<std::size_t>(2 * N - 2)] = 0;
    int deepest = 0;
    for (int node = 2 * N - 3; node >= 0; --node) {
      depth[static_cast<std::size_t>(node)] = depth[static_cast<std::size_t>(parent[static_cast<std::size_t>(node)])] + 1;
      if (node < N) deepest = std::max(deepest, depth[static_cast<std::size_t>(node)]);
    }
    if (deepest <= kMaxCodeLength) {
      for (int i = 0; i < N; ++i)
        Lengths[leaves[static_cast<std::size_t>(i)] & 0xFFFF] = static_cast<std::uint8_t>(depth[static_cast<std::size_t>(i)]);
      return;
    }
    for (int i = 0; i < N; ++i) {
      const std::uint64_t w = leaves[static_cast<std::size_t>(i)] >> 16;
      leaves[static_cast<std::size_t>(i)] = (1 + w / 2) << 16 | (leaves[static_cast<std::size_t>(i)] & 0xFFFF);
    }
  }
}

// Codes in order of length, and within a length in order of symbol, as decoders rebuild them.
void AssignCodes(const std::uint8_t* Lengths, int N, std::uint32_t* Codes) {
  std::uint32_t code = 0;
  for (int length = 1; length <= kMaxCodeLength; ++length) {
    for (int i = 0; i < N; ++i) {
      if (Lengths[i] == length) Codes[i] = (code++) << 5 | static_cast<std::uint32_t>(length);
    }
    code <<= 1;
  }
}

int TablesFor(std::size_t Symbols) {
  if (Symbols < 200) return 2;
  if (Symbols < 600) return 3;
  if (Symbols < 1200) return 4;
  if (Symbols < 2400) return 5;
  return 6;
}

struct TTables {
  int Count = 0;
  std::uint8_t Lengths[kMaxTables][kMaxAlphabet] = {};
  std::uint32_t Codes[kMaxTables][kMaxAlphabet] = {};  // code << 5 | length
};

// Each table starts cheap on its own range of symbols (ranges of about equal weight)
// and dear elsewhere; then, a few times over, every group of 50 symbols takes the table
// that codes it shortest and the tables are rebuilt from the groups they took.
TTables ChooseTables(const TSymbols& S, const std::uint16_t* Symbols, std::vector<std::uint8_t>& Selectors) {
  TTables tables;
  const int n = S.AlphabetSize;
  tables.Count = TablesFor(S.Count);
  std::int64_t remaining = static_cast<std::int64_t>(S.Count);
  for (int t = tables.Count, first = 0; t > 0; --t) {
    const std::int64_t share = remaining / t;
    std::int64_t taken = 0;
    int end = first;
    while (end < n && (taken < share || end == first)) taken += S.Frequency[static_cast<std::size_t>(end++)];
    if (t == 1) end = n;
    for (int v = 0; v < n; ++v) tables.Lengths[t - 1][v] = (v >= first && v < end) ? 0 : 15;
    remaining -= taken;
    first = end;
  }
  const std::size_t groups = (S.Count + kGroupSize - 1) / kGroupSize;
  Selectors.resize(groups);
  std::int32_t frequency[kMaxTables][kMaxAlphabet];
  for (int iteration = 0; iteration < kTableIterations; ++iteration) {
    std::memset(frequency, 0, sizeof frequency);
    // the lengths of each symbol in all tables, four to a word
    std::array<std::uint64_t, kMaxAlphabet> low{}, high{};
    for (int v = 0; v < n; ++v) {
      std::uint64_t a = 0, b = 0;
      for (int t = 0; t < tables.Count; ++t) {
        const std::uint64_t length = tables.Lengths[t][v];
        if (t < 4) {
          a |= length << (16 * t);
        } else {
          b |= length << (16 * (t - 4));
        }
      }
      low[static_cast<std::size_t>(v)] = a;
      high[static_cast<std::size_t>(v)] = b;
    }
    for (std::size_t g = 0; g < groups; ++g) {
      const std::size_t begin = g * kGroupSize, end = std::min(begin + kGroupSize, S.Count);
      std::uint64_t a = 0, b = 0;
      for (std::size_t i = begin; i < end; ++i) {
        a += low[Symbols[i]];
        b += high[Symbols[i]];
      }
      int best = 0;
      std::uint32_t bestCost = 0xFFFFFFFFu;
      for (int t = 0; t < tables.Count; ++t) {
        const std::uint32_t cost = static_cast<std::uint32_t>(((t < 4 ? a >> (16 * t) : b >> (16 * (t - 4)))) & 0xFFFF);
        if (cost < bestCost) {
          bestCost = cost;
          best = t;
        }
      }
      Selectors[g] = static_cast<std::uint8_t>(best);
      for (std::size_t i = begin; i < end; ++i) ++frequency[best][Symbols[i]];
    }
    for (int t = 0; t < tables.Count; ++t) BuildLengths(frequency[t], n, tables.Lengths[t]);
  }
  for (int t = 0; t < tables.Count; ++t) AssignCodes(tables.Lengths[t], n, tables.Codes[t]);
  return tables;
}

// ---- one block

void WriteBlock(TBitWriter& Bits, TBlockWork& Work, std::uint32_t Crc) {
  const std::uint32_t origin = SortRotations(Work);
  const TSymbols s = MoveToFront(Work);
  const std::uint16_t* symbols = Work.Symbols.data();
  const TTables tables = ChooseTables(s, symbols, Work.Selectors);

  Bits.Put48(0x314159265359ull);
  Bits.Put(32, Crc);
  Bits.Put(1, 0);  // not randomised
  Bits.Put(24, origin);
  // the bytes in use: which ranges of 16, then the bytes of each range in use
  std::uint32_t ranges = 0;
  for (int r = 0; r < 16; ++r) {
    for (int c = 0; c < 16; ++c) {
      if (s.Used[static_cast<std::size_t>(r * 16 + c)]) ranges |= 1u << (15 - r);
    }
  }
  Bits.Put(16, ranges);
  for (int r = 0; r < 16; ++r) {
    if ((ranges & (1u << (15 - r))) == 0) continue;
    std::uint32_t bytes = 0;
    for (int c = 0; c < 16; ++c) {
      if (s.Used[static_cast<std::size_t>(r * 16 + c)]) bytes |= 1u << (15 - c);
    }
    Bits.Put(16, bytes);
  }
  // the tables, the selectors in move-to-front order (unary), each table's lengths as
  // steps from the last (10 up, 11 down, 0 next symbol)
  Bits.Put(3, static_cast<std::uint32_t>(tables.Count));
  Bits.Put(15, static_cast<std::uint32_t>(Work.Selectors.size()));
  std::array<std::uint8_t, kMaxTables> order{};
  for (int t = 0; t < kMaxTables; ++t) order[static_cast<std::size_t>(t)] = static_cast<std::uint8_t>(t);
  for (const std::uint8_t selector : Work.Selectors) {
    std::size_t j = 0;
    while (order[j] != selector) ++j;
    for (std::size_t k = j; k > 0; --k) order[k] = order[k - 1];
    order[0] = selector;
    for (std::size_t k = 0; k < j; ++k) Bits.Put(1, 1);
    Bits.Put(1, 0);
  }
  for (int t = 0; t < tables.Count; ++t) {
    int current = tables.Lengths[t][0];
    Bits.Put(5, static_cast<std::uint32_t>(current));
    for (int v = 0; v < s.AlphabetSize; ++v) {
      const int length = tables.Lengths[t][v];
      for (; current < length; ++current) Bits.Put(2, 2);
      for (; current > length; --current) Bits.Put(2, 3);
      Bits.Put(1, 0);
    }
  }
  for (std::size_t g = 0; g < Work.Selectors.size(); ++g) {
    const int t = Work.Selectors[g];
    const std::size_t begin = g * kGroupSize, end = std::min(begin + kGroupSize, s.Count);
    const std::uint32_t* codes = tables.Codes[t];
    for (std::size_t i = begin; i < end; ++i) Bits.Put(static_cast<int>(codes[symbols[i]] & 31), codes[symbols[i]] >> 5);
  }
}

}  // namespace

void BZip2Encode(const std::uint8_t* Data, std::int64_t Size, int BlockSize, std::vector<std::uint8_t>& Out,
                 std::size_t Start) {
  const auto size = static_cast<std::size_t>(Size);
  Out.resize(Start);
  TBitWriter bits(Out);
  bits.Put(24, 0x425A68);  // "BZh"
  bits.Put(8, static_cast<std::uint32_t>('0' + BlockSize));
  // the block must stay under its size after one more run of up to 5 bytes
  const std::size_t limit = static_cast<std::size_t>(BlockSize) * 100000 - 19;
  TBlockWork& work = tWork;
  std::uint32_t combined = 0;
  for (std::size_t pos = 0; pos < size;) {
    const std::size_t end = FillBlock(Data, size, pos, limit, work);
    const std::uint32_t crc = BlockCrc(Data + pos, end - pos);
    combined = ((combined << 1) | (combined >> 31)) ^ crc;
    WriteBlock(bits, work, crc);
    pos = end;
  }
  bits.Put48(0x177245385090ull);
  bits.Put(32, combined);
  bits.Finish();
}

}  // namespace codec
