#include "codec/PpmModel.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "codec/DecodeBounds.h"
#include "platform/LargeBuffer.h"

namespace codec {
namespace {

constexpr int kIntBits = 7;
constexpr int kPeriodBits = 7;
constexpr int kTotBits = kIntBits + kPeriodBits;
constexpr int kInterval = 1 << kIntBits;
constexpr int kBinScale = 1 << kTotBits;
constexpr int kMaxFreq = 124;
constexpr int kMaxOrder = 16;
constexpr std::uint32_t kTop = 1u << 24;
constexpr std::uint32_t kBot = 1u << 15;
constexpr std::uint32_t kUnitSize = 12;
constexpr int kIndexCount = 38;  // 4 + 4 + 4 + 26 size classes
// Room behind the pool so that no state list read from a damaged model leaves the buffer.
constexpr std::uint32_t kSlack = 256 * 6;

constexpr std::uint16_t kInitBinEsc[16] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x5FFB, 0x5545, 0x63D1, 0x5D9D,
                                           0x64A1, 0x5ABC, 0x6632, 0x6051, 0x68F6, 0x549B, 0x6BCA, 0x3AB0};
constexpr std::uint8_t kExpEscape[16] = {25, 14, 9, 7, 5, 5, 4, 4, 4, 3, 3, 3, 2, 2, 2, 2};

// Raised inside the model when the data or the model state are impossible; the block
// then fails instead of touching memory outside the pool.
struct ModelFault {};

#pragma pack(push, 1)
struct State {
  std::uint8_t Symbol;
  std::uint8_t Freq;
  std::uint32_t Successor;
};
// NumStats is the number of states minus 1; Flags 1 marks a context whose states are
// not built yet (its one state holds only the symbol that followed and its successor).
struct Context {
  std::uint8_t NumStats;
  std::uint8_t Flags;
  std::uint16_t SummFreq;
  std::uint32_t Stats;
  std::uint32_t Suffix;
};
#pragma pack(pop)
static_assert(sizeof(State) == 6 && sizeof(Context) == kUnitSize);

struct See2 {
  std::uint16_t Summ;
  std::uint8_t Shift;
  std::uint8_t Count;

  // The sum gives up its whole share, but the model codes with only the share's low
  // 10 bits (0 counting as 1): the published coders carry the mean in a 10-bit field,
  // and blocks stay readable elsewhere only if ours do the same.
  unsigned Mean() {
    const unsigned share = Summ >> Shift;
    Summ = static_cast<std::uint16_t>(Summ - share);
    const unsigned mean = share & 0x3FF;
    return mean + (mean == 0);
  }
  void Update() {
    if (Shift < kPeriodBits && --Count == 0) {
      Summ = static_cast<std::uint16_t>(Summ + Summ);
      Count = static_cast<std::uint8_t>(3 << Shift++);
    }
  }
};

struct Tables {
  std::uint8_t Indx2Units[kIndexCount];
  std::uint8_t Units2Indx[128];
  std::uint8_t NS2Indx[256];
  std::uint8_t NS2BSIndx[256];
};

constexpr Tables MakeTables() {
  Tables t{};
  int i = 0, k = 1;
  for (; i < 4; ++i, k += 1) t.Indx2Units[i] = static_cast<std::uint8_t>(k);
  for (++k; i < 8; ++i, k += 2) t.Indx2Units[i] = static_cast<std::uint8_t>(k);
  for (++k; i < 12; ++i, k += 3) t.Indx2Units[i] = static_cast<std::uint8_t>(k);
  for (++k; i < kIndexCount; ++i, k += 4) t.Indx2Units[i] = static_cast<std::uint8_t>(k);
  for (k = 0, i = 0; k < 128; ++k) {
    i += (t.Indx2Units[i] < k + 1);
    t.Units2Indx[k] = static_cast<std::uint8_t>(i);
  }
  for (int n = 0; n < 256; ++n) {
    int v = 0;
    if (n < 4) v = n;
    else if (n < 12) v = 4 + ((n - 4) >> 1);
    else if (n < 44) v = 8 + ((n - 12) >> 2);
    else v = 16 + ((n - 44) >> 3);
    t.NS2Indx[n] = static_cast<std::uint8_t>(v);
    t.NS2BSIndx[n] = static_cast<std::uint8_t>(n < 6 ? 2 * n : (n < 50 ? 12 : 14));
  }
  return t;
}

constexpr Tables kTables = MakeTables();

// The pool a thread keeps between blocks while a TPpmPoolCache lives on it. A fresh pool
// for every block would have the system hand out and clear tens of megabytes of pages
// per megabyte coded.
struct KeptPool {
  bool Enabled = false;
  platform::TLargeBuffer Data;
  std::size_t Size = 0;
};
thread_local KeptPool tKeptPool;

platform::TLargeBuffer TakePool(std::size_t size) {
  if (tKeptPool.Enabled && tKeptPool.Size >= size) {
    tKeptPool.Size = 0;
    return std::move(tKeptPool.Data);
  }
  return platform::AllocateLargeBuffer(size);
}

void ReturnPool(platform::TLargeBuffer pool, std::size_t size) {
  if (!tKeptPool.Enabled || size < tKeptPool.Size) return;  // the larger one stays
  tKeptPool.Data = std::move(pool);
  tKeptPool.Size = size;
}

}  // namespace

TPpmPoolCache::TPpmPoolCache() { tKeptPool.Enabled = true; }

TPpmPoolCache::~TPpmPoolCache() {
  tKeptPool.Data.reset();
  tKeptPool.Size = 0;
  tKeptPool.Enabled = false;
}

std::uint32_t PpmParameterWord(int MaxOrder, int MemoryMB) {
  return 0x6000u | (static_cast<std::uint32_t>(MemoryMB - 1) << 4) | static_cast<std::uint32_t>(MaxOrder - 1);
}

struct TPpmModel::Impl {
  Impl(int maxOrder, int memoryMB)
      : MaxOrder(maxOrder),
        PoolSize(static_cast<std::uint32_t>(memoryMB) * 1048576u),
        // one spare unit in front keeps offset 0 free to mean "none"
        PoolBytes(PoolSize + kUnitSize + kSlack),
        Pool(TakePool(PoolBytes)) {}
  ~Impl() { ReturnPool(std::move(Pool), PoolBytes); }

  // ---- model parameters and state
  int MaxOrder;
  std::uint32_t PoolSize;
  std::size_t PoolBytes;
  platform::TLargeBuffer Pool;
  int RestartCount = 0;

  Context *MinContext = nullptr, *MedContext = nullptr, *MaxContext = nullptr;
  State* FoundState = nullptr;
  int NumMasked = 0, InitEsc = 0, OrderFall = 0;
  std::uint8_t PrevSuccess = 0;
  // While a symbol escapes from context to context, the symbols of the contexts left
  // are masked: 0 here, else FF, so that a masked state's frequency ANDs to 0. Only
  // the escapes of the current symbol count; its first escape opens every symbol again.
  std::uint8_t Unmasked[256] = {};
  See2 SEE2Cont[43][8] = {};
  See2 DummySEE2Cont = {0, kPeriodBits, 0};
  std::uint16_t BinSumm[128][16] = {};

  // ---- sub-allocator: 12-byte units in 38 size classes, contexts from the top
  std::uint32_t FreeList[kIndexCount] = {};
  std::uint32_t LoUnit = 0, HiUnit = 0, LastBreath = 0;

  // ---- range coder
  std::uint32_t Low = 0, Range = 0, Code = 0;
  std::uint32_t LowCount = 0, HighCount = 0, Scale = 0;
  const std::uint8_t* In = nullptr;
  const std::uint8_t* InEnd = nullptr;
  std::uint8_t* Out = nullptr;
  std::uint8_t* OutEnd = nullptr;

  // ---- pool references
  std::uint8_t* Ptr(std::uint32_t offset) const {
    if (offset < kUnitSize || offset >= PoolSize + kUnitSize) throw ModelFault{};
    return reinterpret_cast<std::uint8_t*>(Pool.get()) + offset;
  }
  std::uint32_t Ref(const void* p) const {
    return static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(p) - reinterpret_cast<const std::uint8_t*>(Pool.get()));
  }
  Context* Ctx(std::uint32_t offset) const { return reinterpret_cast<Context*>(Ptr(offset)); }
  State* Stats(const Context* c) const { return reinterpret_cast<State*>(Ptr(c->Stats)); }
  // The shorter context, or null below order 0.
  Context* Suffix(const Context* c) const { return c->Suffix ? Ctx(c->Suffix) : nullptr; }
  // The shorter context where the model guarantees one.
  Context* SuffixOf(const Context* c) const { return Ctx(c->Suffix); }
  static State* OneState(Context* c) { return reinterpret_cast<State*>(reinterpret_cast<std::uint8_t*>(c) + 2); }
  static int Count(const Context* c) { return c->Flags ? 0 : c->NumStats + 1; }

  std::uint32_t I2B(int index) const { return kUnitSize * kTables.Indx2Units[index]; }
  void InsertNode(std::uint32_t block, int index) {
    std::memcpy(Ptr(block), &FreeList[index], 4);
    FreeList[index] = block;
  }
  std::uint32_t RemoveNode(int index) {
    const std::uint32_t block = FreeList[index];
    std::memcpy(&FreeList[index], Ptr(block), 4);
    return block;
  }
  void SplitBlock(std::uint32_t block, int oldIndex, int newIndex) {
    int diff = kTables.Indx2Units[oldIndex] - kTables.Indx2Units[newIndex];
    std::uint32_t p = block + I2B(newIndex);
    int i = kTables.Units2Indx[diff - 1];
    if (kTables.Indx2Units[i] != diff) {
      InsertNode(p, --i);
      p += I2B(i);
      diff -= kTables.Indx2Units[i];
    }
    InsertNode(p, kTables.Units2Indx[diff - 1]);
  }
  void InitAllocator() {
    std::memset(FreeList, 0, sizeof FreeList);
    LoUnit = kUnitSize;
    HiUnit = LoUnit + kUnitSize * (PoolSize / kUnitSize);
    LastBreath = LoUnit;
    LoUnit += 128 * 128 * kUnitSize;  // a reserve handed out when the pool first runs dry
  }
  std::uint32_t AllocUnits(int units) {
    const int index = kTables.Units2Indx[units - 1];
    if (FreeList[index] != 0) return RemoveNode(index);
    const std::uint32_t block = LoUnit;
    LoUnit += I2B(index);
    if (LoUnit <= HiUnit) return block;
    if (LastBreath != 0) {
      for (int i = 0; i < 128; ++i) {
        InsertNode(LastBreath, kIndexCount - 1);
        LastBreath += 128 * kUnitSize;
      }
      LastBreath = 0;
    }
    LoUnit -= I2B(index);
    int i = index;
    do {
      if (++i == kIndexCount) return 0;
    } while (FreeList[i] == 0);
    const std::uint32_t found = RemoveNode(i);
    SplitBlock(found, i, index);
    return found;
  }
  std::uint32_t AllocContext() {
    if (HiUnit != LoUnit) return HiUnit -= kUnitSize;
    return AllocUnits(1);
  }
  std::uint32_t ExpandUnits(std::uint32_t old, int oldUnits) {
    const int i0 = kTables.Units2Indx[oldUnits - 1], i1 = kTables.Units2Indx[oldUnits];
    if (i0 == i1) return old;
    const std::uint32_t block = AllocUnits(oldUnits + 1);
    if (block != 0) {
      std::memmove(Ptr(block), Ptr(old), I2B(i0));
      InsertNode(old, i0);
    }
    return block;
  }
  std::uint32_t ShrinkUnits(std::uint32_t old, int oldUnits, int newUnits) {
    const int i0 = kTables.Units2Indx[oldUnits - 1], i1 = kTables.Units2Indx[newUnits - 1];
    if (i0 == i1) return old;
    if (FreeList[i1] != 0) {
      const std::uint32_t block = RemoveNode(i1);
      std::memmove(Ptr(block), Ptr(old), I2B(i1));
      InsertNode(old, i0);
      return block;
    }
    SplitBlock(old, i0, i1);
    return old;
  }
  void FreeUnits(std::uint32_t block, int units) { InsertNode(block, kTables.Units2Indx[units - 1]); }

  // A context not yet built (see Context::Flags).
  Context* NewPlaceholder() {
    const std::uint32_t offset = AllocContext();
    if (offset == 0) return nullptr;
    Context* c = Ctx(offset);
    c->NumStats = 0;
    c->Flags = 1;
    c->Suffix = 0;
    return c;
  }
  // A context with one state under Parent, reached through ParentState.
  Context* NewChild(Context* parent, State* parentState, const State* first) {
    const std::uint32_t offset = AllocContext();
    if (offset == 0) return nullptr;
    Context* c = Ctx(offset);
    c->NumStats = 0;
    c->Flags = 0;
    c->Suffix = Ref(parent);
    parentState->Successor = offset;
    if (first != nullptr) *OneState(c) = *first;
    return c;
  }

  // ---- model
  void StartModel() {
    InitAllocator();
    PrevSuccess = 0;
    OrderFall = 1;
    const std::uint32_t root = AllocContext();
    const std::uint32_t rootStats = AllocUnits(256 / 2);
    if (root == 0 || rootStats == 0) throw ModelFault{};
    MaxContext = Ctx(root);
    MaxContext->NumStats = 255;
    MaxContext->Flags = 0;
    MaxContext->SummFreq = 257;
    MaxContext->Stats = rootStats;
    MaxContext->Suffix = 0;
    State* states = Stats(MaxContext);
    for (int i = 0; i < 256; ++i) {
      states[i].Symbol = static_cast<std::uint8_t>(i);
      states[i].Freq = 1;
      states[i].Successor = 0;
    }
    // the chain of contexts of symbol 0 up to the highest order
    State* s = states;
    for (int i = 1;; ++i) {
      MaxContext = NewChild(MaxContext, s, nullptr);
      if (MaxContext == nullptr) throw ModelFault{};
      if (i == MaxOrder) break;
      s = OneState(MaxContext);
      s->Symbol = 0;
      s->Freq = 1;
    }
    MaxContext->Flags = 1;
    MedContext = MinContext = Suffix(MaxContext);
    for (int i = 0; i < 128; ++i) {
      for (int k = 0; k < 16; ++k) BinSumm[i][k] = static_cast<std::uint16_t>(kBinScale - kInitBinEsc[k] / (i + 2));
    }
    for (int i = 0; i < 43; ++i) {
      for (int k = 0; k < 8; ++k) SEE2Cont[i][k] = See2{static_cast<std::uint16_t>((4 * i + 10) << 3), 3, 3};
    }
  }

  void Restart() {
    ++RestartCount;
    StartModel();
  }

  void Rescale(Context* c) {
    const int oldCount = Count(c);
    State* stats = Stats(c);
    State* p = FoundState;
    for (; p != stats; --p) std::swap(p[0], p[-1]);  // the found state goes first
    stats[0].Freq = static_cast<std::uint8_t>(stats[0].Freq + 4);
    c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + 4);
    int escFreq = c->SummFreq - p->Freq;
    const int adder = OrderFall != 0;
    p->Freq = static_cast<std::uint8_t>((p->Freq + adder) >> 1);
    c->SummFreq = p->Freq;
    int i = oldCount - 1;
    do {
      ++p;
      escFreq -= p->Freq;
      p->Freq = static_cast<std::uint8_t>((p->Freq + adder) >> 1);
      c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + p->Freq);
      if (p[0].Freq > p[-1].Freq) {
        const State moving = *p;
        State* q = p;
        do {
          q[0] = q[-1];
        } while (--q != stats && moving.Freq > q[-1].Freq);
        *q = moving;
      }
    } while (--i);
    if (p->Freq == 0) {
      do {
        ++i;
      } while ((--p)->Freq == 0);
      escFreq += i;
      c->NumStats = static_cast<std::uint8_t>(c->NumStats - i);
      if (c->NumStats == 0) {
        State only = stats[0];
        do {
          only.Freq = static_cast<std::uint8_t>(only.Freq - (only.Freq >> 1));
          escFreq >>= 1;
        } while (escFreq > 1);
        FreeUnits(c->Stats, (oldCount + 1) >> 1);
        FoundState = OneState(c);
        *FoundState = only;
        return;
      }
    }
    escFreq -= escFreq >> 1;
    c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + escFreq);
    const int n0 = (oldCount + 1) >> 1, n1 = (Count(c) + 1) >> 1;
    if (n0 != n1) c->Stats = ShrinkUnits(c->Stats, n0, n1);
    FoundState = Stats(c);
  }

  // The successor of the symbol's state is the next context: its memory is asked for
  // now, while the coder still works on this symbol.
  void SetFound(State* p) {
    FoundState = p;
    __builtin_prefetch(Pool.get() + p->Successor);
  }

  std::uint16_t& BinProbability(Context* c) {
    const State* rs = OneState(c);
    return BinSumm[rs->Freq - 1][PrevSuccess + kTables.NS2BSIndx[SuffixOf(c)->NumStats]];
  }

  void BinHit(Context* c, std::uint16_t& bs) {
    State* rs = OneState(c);
    SetFound(rs);
    rs->Freq = static_cast<std::uint8_t>(rs->Freq + (rs->Freq < 128));
    LowCount = 0;
    HighCount = bs;
    bs = static_cast<std::uint16_t>(bs + kInterval - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
    PrevSuccess = 1;
  }
  void BinMiss(Context* c, std::uint16_t& bs) {
    LowCount = bs;
    bs = static_cast<std::uint16_t>(bs - ((bs + (1 << (kPeriodBits - 2))) >> kPeriodBits));
    HighCount = kBinScale;
    InitEsc = kExpEscape[bs >> 10];
    NumMasked = 1;
    UnmaskAll();
    Unmasked[OneState(c)->Symbol] = 0;
    PrevSuccess = 0;
    FoundState = nullptr;
  }

  void Update1(Context* c, State* p) {
    SetFound(p);
    p->Freq = static_cast<std::uint8_t>(p->Freq + 4);
    c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + 4);
    if (p[0].Freq > p[-1].Freq) {
      std::swap(p[0], p[-1]);
      FoundState = --p;
      if (p->Freq > kMaxFreq) Rescale(c);
    }
  }
  void FirstHit(Context* c, State* p) {
    HighCount = p->Freq;
    PrevSuccess = (2 * HighCount > Scale);
    SetFound(p);
    p->Freq = static_cast<std::uint8_t>(p->Freq + 4);
    c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + 4);
    if (p->Freq > kMaxFreq) Rescale(c);
    LowCount = 0;
  }
  void MaskAll(Context* c, std::uint32_t low) {
    LowCount = low;
    HighCount = Scale;
    State* stats = Stats(c);
    UnmaskAll();
    for (int i = 0; i < Count(c); ++i) Unmasked[stats[i].Symbol] = 0;
    NumMasked = Count(c);
    FoundState = nullptr;
  }

  See2* MakeEscFreq2(Context* c, int diff) {
    if (c->NumStats != 255) {
      const int n = Count(c);
      See2* see = &SEE2Cont[kTables.NS2Indx[diff - 1]][(diff < Count(SuffixOf(c)) - n) + 2 * (c->SummFreq < 11 * n) +
                                                      4 * (NumMasked > diff)];
      Scale = see->Mean();
      return see;
    }
    Scale = 1;
    return &DummySEE2Cont;
  }
  void Update2(Context* c, State* p) {
    SetFound(p);
    p->Freq = static_cast<std::uint8_t>(p->Freq + 4);
    c->SummFreq = static_cast<std::uint16_t>(c->SummFreq + 4);
    if (p->Freq > kMaxFreq) Rescale(c);
  }

  // The frequency of a state, or 0 when its symbol is masked. The state loops below run
  // over every state without branching on the mask, which the processor cannot predict.
  std::uint32_t UnmaskedFreq(const State* p) const { return p->Freq & Unmasked[p->Symbol]; }
  // The unmasked frequencies of the n states from p.
  std::uint32_t UnmaskedTotal(const State* p, int n) const {
    std::uint32_t even = 0, odd = 0;  // two sums, so that the additions overlap
    for (; n >= 4; n -= 4, p += 4) {
      even += UnmaskedFreq(p) + UnmaskedFreq(p + 2);
      odd += UnmaskedFreq(p + 1) + UnmaskedFreq(p + 3);
    }
    for (; n > 0; --n, ++p) even += UnmaskedFreq(p);
    return even + odd;
  }
  void UnmaskAll() { std::memset(Unmasked, 0xFF, sizeof Unmasked); }
  // After an escape from c every symbol of c is masked (those already masked keep it).
  void MaskStates(Context* c) {
    const State* p = Stats(c);
    for (int i = Count(c); i > 0; --i, ++p) Unmasked[p->Symbol] = 0;
    NumMasked = Count(c);
  }

  bool MakeRoot(unsigned skipCount, State* p1) {
    Context* pc = MinContext;
    Context* upBranch = Ctx(FoundState->Successor);
    State* ps[kMaxOrder];
    int n = 0;
    State* p = nullptr;
    if (skipCount == 0) {
      ps[n++] = FoundState;
      if (pc->Suffix == 0) goto built;
    } else if (skipCount == 2) {
      pc = SuffixOf(pc);
    }
    if (p1 != nullptr) {
      p = p1;
      pc = SuffixOf(pc);
      goto check;
    }
    do {
      pc = SuffixOf(pc);
      if (Count(pc) != 1) {
        p = Stats(pc);
        while (p->Symbol != FoundState->Symbol) ++p;
      } else {
        p = OneState(pc);
      }
    check:
      if (p->Successor != Ref(upBranch)) {
        pc = Ctx(p->Successor);
        break;
      }
      if (n == kMaxOrder) throw ModelFault{};
      ps[n++] = p;
    } while (pc->Suffix != 0);
  built:
    // The state of the symbol that followed, kept in the unbuilt context; its
    // frequency is inherited from the shorter context and then copied down.
    State& upState = *OneState(upBranch);
    if (Count(pc) != 1) {
      p = Stats(pc);
      while (p->Symbol != upState.Symbol) ++p;
      const unsigned cf = p->Freq - 1u;
      const unsigned s0 = pc->SummFreq - Count(pc) - cf;
      if (2 * cf <= s0) {  // also a state of frequency 1 in a context without escapes
        upState.Freq = static_cast<std::uint8_t>(1 + (5 * cf > s0));
      } else {
        if (s0 == 0) throw ModelFault{};
        upState.Freq = static_cast<std::uint8_t>(1 + (2 * cf + 3 * s0 - 1) / (2 * s0));
      }
    } else {
      upState.Freq = OneState(pc)->Freq;
    }
    while (--n >= 0) {
      pc = NewChild(pc, ps[n], &upState);
      if (pc == nullptr) return false;
    }
    if (OrderFall == 0) {
      upBranch->NumStats = 0;
      upBranch->Flags = 0;
      upBranch->Suffix = Ref(pc);
    }
    return true;
  }

  void UpdateModel() {
    const State fs = *FoundState;
    State* p1 = nullptr;
    Context* successor = nullptr;
    unsigned skipCount = 0;
    Context* pc = Suffix(MinContext);
    if (fs.Freq < kMaxFreq / 4 && pc != nullptr) {
      if (Count(pc) != 1) {
        p1 = Stats(pc);
        if (p1->Symbol != fs.Symbol) {
          do {
            ++p1;
          } while (p1->Symbol != fs.Symbol);
          if (p1[0].Freq >= p1[-1].Freq) {
            std::swap(p1[0], p1[-1]);
            --p1;
          }
        }
        if (p1->Freq < 7 * kMaxFreq / 8) {
          p1->Freq = static_cast<std::uint8_t>(p1->Freq + 2);
          pc->SummFreq = static_cast<std::uint16_t>(pc->SummFreq + 2);
        }
      } else {
        p1 = OneState(pc);
        p1->Freq = static_cast<std::uint8_t>(p1->Freq + (p1->Freq < 32));
      }
    }
    if (OrderFall == 0) {
      if (!MakeRoot(2, nullptr)) return Restart();
      MinContext = MedContext = Ctx(fs.Successor);
      return;
    }
    if (--OrderFall == 0) {
      successor = Ctx(fs.Successor);
      skipCount = 1;
    } else if ((successor = NewPlaceholder()) == nullptr) {
      return Restart();
    }
    if (MaxContext->Flags) {
      OneState(MaxContext)->Symbol = fs.Symbol;
      OneState(MaxContext)->Successor = Ref(successor);
    }
    const unsigned ns = static_cast<unsigned>(Count(MinContext));
    const unsigned s0 = MinContext->SummFreq - ns - (fs.Freq - 1u);
    for (pc = MedContext; pc != MinContext; pc = Suffix(pc)) {
      const unsigned ns1 = static_cast<unsigned>(Count(pc));
      if (ns1 != 1) {
        if ((ns1 & 1) == 0) {
          pc->Stats = ExpandUnits(pc->Stats, static_cast<int>(ns1 >> 1));
          if (pc->Stats == 0) return Restart();
        }
        pc->SummFreq = static_cast<std::uint16_t>(pc->SummFreq + (2 * ns1 < ns) +
                                                  2 * ((4 * ns1 <= ns) & (pc->SummFreq <= 8 * ns1)));
      } else {
        const std::uint32_t units = AllocUnits(1);
        if (units == 0) return Restart();
        State* p = reinterpret_cast<State*>(Ptr(units));
        *p = *OneState(pc);
        pc->Stats = units;
        if (p->Freq < kMaxFreq / 4 - 1) {
          p->Freq = static_cast<std::uint8_t>(p->Freq + p->Freq);
        } else {
          p->Freq = kMaxFreq - 4;
        }
        pc->SummFreq = static_cast<std::uint16_t>(p->Freq + InitEsc + (ns > 3));
      }
      unsigned cf = 2u * fs.Freq * (pc->SummFreq + 6u);
      const unsigned sf = s0 + pc->SummFreq;
      if (cf < 6 * sf) {
        cf = 1 + (cf > sf) + (cf >= 4 * sf);
        pc->SummFreq = static_cast<std::uint16_t>(pc->SummFreq + 3);
      } else {
        cf = 4 + (cf >= 9 * sf) + (cf >= 12 * sf) + (cf >= 15 * sf);
        pc->SummFreq = static_cast<std::uint16_t>(pc->SummFreq + cf);
      }
      State* added = Stats(pc) + ns1;
      added->Successor = Ref(successor);
      added->Symbol = fs.Symbol;
      added->Freq = static_cast<std::uint8_t>(cf);
      pc->NumStats = static_cast<std::uint8_t>(ns1);  // one more state
    }
    if (fs.Successor != 0) {
      if (Ctx(fs.Successor)->Flags && !MakeRoot(skipCount, p1)) return Restart();
      MinContext = Ctx(FoundState->Successor);
    } else {
      FoundState->Successor = Ref(successor);
      ++OrderFall;
    }
    MedContext = MinContext;
    MaxContext = successor;
  }

  // After a symbol: take the short path into a built successor, or grow the model.
  void NextContext() {
    if (OrderFall == 0 && FoundState->Successor != 0 && !Ctx(FoundState->Successor)->Flags) {
      MinContext = MedContext = Ctx(FoundState->Successor);
    } else {
      UpdateModel();
    }
    PrefetchContext(MinContext);
  }
  // What coding in c reads first: its states, or, when it has one state, that state's
  // successor, which lies where the reference to the states would.
  void PrefetchContext(const Context* c) const { __builtin_prefetch(Pool.get() + c->Stats); }

  // ---- range coder, encoding side
  void Put(std::uint8_t b) {
    if (Out == OutEnd) throw ModelFault{};
    *Out++ = b;
  }
  void EncodeRange() {
    CheckSubrange();
    Range /= Scale;
    if (Range == 0) throw ModelFault{};
    Low += LowCount * Range;
    Range *= HighCount - LowCount;
  }
  // An empty subrange would leave the coder without range and normalising forever.
  void CheckSubrange() const {
    if (HighCount <= LowCount) throw ModelFault{};
  }
  void EncodeShift() {
    CheckSubrange();
    Range >>= kTotBits;
    Low += LowCount * Range;
    Range *= HighCount - LowCount;
  }
  // Whether the coder must shift out its top byte; a Range too small for the next
  // symbol is cut back to the distance to the next multiple of kBot first.
  bool NeedsShift() {
    return (Low ^ (Low + Range)) < kTop || (Range < kBot && ((Range = (0u - Low) & (kBot - 1)), true));
  }
  // The first test of the normalising loops decides 0 or 1 byte about as often as a coin,
  // so the first step takes no branch: the shift is 0 or 8 bits. The loops go on
  // only for a second byte, which is rare.
  unsigned FirstShift() {
    const unsigned top = (Low ^ (Low + Range)) < kTop;
    const unsigned cut = (top ^ 1u) & static_cast<unsigned>(Range < kBot);
    Range = cut != 0 ? (0u - Low) & (kBot - 1) : Range;
    return (top | cut) << 3;
  }
  void EncoderNormalize() {
    if (Out != OutEnd) {  // room for the byte that may be stored
      *Out = static_cast<std::uint8_t>(Low >> 24);
      const unsigned shift = FirstShift();
      Out += shift / 8;
      Range <<= shift;
      Low <<= shift;
    }
    while (NeedsShift()) {
      Put(static_cast<std::uint8_t>(Low >> 24));
      Range <<= 8;
      Low <<= 8;
    }
  }

  // ---- range coder, decoding side
  std::uint32_t NextByte() {
    // past the end the published decoder reads EOF (-1), which sets every bit
    if (In == InEnd) return 0xFFFFFFFFu;
    return *In++;
  }
  void DecoderNormalize() {
    if (In != InEnd) {  // a byte to read, should it be due (see EncoderNormalize)
      const std::uint32_t next = *In;
      const unsigned shift = FirstShift();
      In += shift / 8;
      Code = (Code << shift) | (next & (0u - (shift >> 3)));
      Range <<= shift;
      Low <<= shift;
    }
    while (NeedsShift()) {
      Code = (Code << 8) | NextByte();
      Range <<= 8;
      Low <<= 8;
    }
  }
  std::uint32_t CurrentCount() {
    Range /= Scale;
    if (Range == 0) throw ModelFault{};
    return (Code - Low) / Range;
  }
  std::uint32_t CurrentShiftCount() {
    Range >>= kTotBits;
    return (Code - Low) / Range;
  }
  void RemoveSubrange() {
    CheckSubrange();
    Low += Range * LowCount;
    Range *= HighCount - LowCount;
  }

  // ---- one symbol (or -1: the end of the block)
  void EncodeSymbol1(Context* c, int symbol) {
    Scale = c->SummFreq;
    State* p = Stats(c);
    if (p->Symbol == symbol) return FirstHit(c, p);
    PrevSuccess = 0;
    std::uint32_t low = p->Freq;
    for (int i = 1; i < Count(c); ++i) {
      ++p;
      if (p->Symbol == symbol) {
        LowCount = low;
        HighCount = low + p->Freq;
        return Update1(c, p);
      }
      low += p->Freq;
    }
    MaskAll(c, low);
  }
  void EncodeSymbol2(Context* c, int symbol) {
    See2* see = MakeEscFreq2(c, Count(c) - NumMasked);
    // the symbol is never masked: a masked symbol was in a longer context and coded there
    State* p = Stats(c);
    State* const end = p + Count(c);
    std::uint32_t low = 0;
    // Each state passed is masked at once: should the symbol not follow, the escape
    // masks them all; should it follow, the masks are not read again.
    for (; p != end && p->Symbol != symbol; ++p) {
      low += UnmaskedFreq(p);
      Unmasked[p->Symbol] = 0;
    }
    if (p != end) {
      Scale += low + p->Freq + UnmaskedTotal(p + 1, static_cast<int>(end - p) - 1);
      LowCount = low;
      HighCount = low + p->Freq;
      see->Update();
      return Update2(c, p);
    }
    Scale += low;
    LowCount = low;
    HighCount = Scale;
    NumMasked = Count(c);
    see->Summ = static_cast<std::uint16_t>(see->Summ + Scale);
  }

  // Returns false at the end of the block (escape past the order-0 context).
  bool EncodeOne(int symbol) {
    if (Count(MinContext) != 1) {
      EncodeSymbol1(MinContext, symbol);
      EncodeRange();
    } else {
      std::uint16_t& bs = BinProbability(MinContext);
      if (OneState(MinContext)->Symbol == symbol) {
        BinHit(MinContext, bs);
      } else {
        BinMiss(MinContext, bs);
      }
      EncodeShift();
    }
    while (FoundState == nullptr) {
      EncoderNormalize();
      do {
        ++OrderFall;
        MinContext = Suffix(MinContext);
        if (MinContext == nullptr) return false;
      } while (Count(MinContext) == NumMasked);
      EncodeSymbol2(MinContext, symbol);
      EncodeRange();
    }
    NextContext();
    EncoderNormalize();
    return true;
  }

  void DecodeSymbol1(Context* c) {
    Scale = c->SummFreq;
    State* p = Stats(c);
    const std::uint32_t count = CurrentCount();
    std::uint32_t high = p->Freq;
    if (count < high) return FirstHit(c, p);
    PrevSuccess = 0;
    for (int i = 1; i < Count(c); ++i) {
      ++p;
      high += p->Freq;
      if (high > count) {
        LowCount = high - p->Freq;
        HighCount = high;
        return Update1(c, p);
      }
    }
    MaskAll(c, high);
  }
  void DecodeSymbol2(Context* c) {
    See2* see = MakeEscFreq2(c, Count(c) - NumMasked);
    const std::uint32_t total = UnmaskedTotal(Stats(c), Count(c));
    Scale += total;
    const std::uint32_t count = CurrentCount();
    if (count < total) {
      // the running sum passes count only at an unmasked state
      State* p = Stats(c);
      std::uint32_t high = 0;
      while ((high += UnmaskedFreq(p)) <= count) ++p;
      LowCount = high - p->Freq;
      HighCount = high;
      see->Update();
      return Update2(c, p);
    }
    LowCount = total;
    HighCount = Scale;
    MaskStates(c);
    see->Summ = static_cast<std::uint16_t>(see->Summ + Scale);
  }

  // Returns the symbol, or -1 at the end of the block.
  int DecodeOne() {
    if (Count(MinContext) != 1) {
      DecodeSymbol1(MinContext);
    } else {
      std::uint16_t& bs = BinProbability(MinContext);
      if (CurrentShiftCount() < bs) {
        BinHit(MinContext, bs);
      } else {
        BinMiss(MinContext, bs);
      }
    }
    RemoveSubrange();
    while (FoundState == nullptr) {
      DecoderNormalize();
      do {
        ++OrderFall;
        MinContext = Suffix(MinContext);
        if (MinContext == nullptr) return -1;
      } while (Count(MinContext) == NumMasked);
      DecodeSymbol2(MinContext);
      RemoveSubrange();
    }
    const int symbol = FoundState->Symbol;
    NextContext();
    DecoderNormalize();
    return symbol;
  }

  void StartCoding() {
    RestartCount = 0;
    InitEsc = 0;
    NumMasked = 0;
    StartModel();
    Low = 0;
    Range = 0xFFFFFFFFu;
  }
};

TPpmModel::TPpmModel(int MaxOrder, int MemoryMB) : FImpl(std::make_unique<Impl>(MaxOrder, MemoryMB)) {}
TPpmModel::~TPpmModel() = default;
int TPpmModel::Restarts() const { return FImpl->RestartCount; }

std::int64_t TPpmModel::Encode(const std::uint8_t* Source, std::int64_t SourceLength, std::uint8_t* Dest,
                               std::int64_t Capacity) {
  Impl& m = *FImpl;
  if (Capacity < 4) return -1;
  const std::uint32_t word = PpmParameterWord(m.MaxOrder, static_cast<int>(m.PoolSize / 1048576u));
  for (int i = 0; i < 4; ++i) Dest[i] = static_cast<std::uint8_t>(word >> (8 * i));
  m.Out = Dest + 4;
  m.OutEnd = Dest + Capacity;
  try {
    m.StartCoding();
    for (std::int64_t i = 0; i < SourceLength; ++i) {
      if (!m.EncodeOne(Source[i])) throw ModelFault{};
    }
    if (m.EncodeOne(-1)) throw ModelFault{};  // the end escapes every context
    for (int i = 0; i < 4; ++i) {
      m.Put(static_cast<std::uint8_t>(m.Low >> 24));
      m.Low <<= 8;
    }
  } catch (const ModelFault&) {
    return -1;
  }
  return m.Out - Dest;
}

std::int64_t TPpmModel::Decode(const std::uint8_t* Source, std::int64_t SourceLength, std::uint8_t* Dest,
                               std::int64_t Capacity) {
  Impl& m = *FImpl;
  m.In = Source;
  m.InEnd = Source + SourceLength;
  try {
    m.StartCoding();
    m.Code = 0;
    for (int i = 0; i < 4; ++i) m.Code = (m.Code << 8) | m.NextByte();
    std::int64_t written = 0;
    for (;;) {
      const int symbol = m.DecodeOne();
      if (symbol < 0) return written;
      if (written == Capacity) return -1;
      Dest[written++] = static_cast<std::uint8_t>(symbol);
    }
  } catch (const ModelFault&) {
    return -1;
  }
}

std::int64_t PpmEncodeBlock(const std::uint8_t* Source, std::int64_t SourceLength, std::uint8_t* Dest,
                            std::int64_t Capacity, int MaxOrder, int MemoryMB) {
  if (MaxOrder < 1 || MaxOrder > kMaxOrder || MemoryMB < 1 || MemoryMB > 256) return -1;
  TPpmModel model(MaxOrder, MemoryMB);
  return model.Encode(Source, SourceLength, Dest, Capacity);
}

std::int64_t PpmDecodeBlock(const std::uint8_t* Source, std::int64_t SourceLength, std::uint8_t* Dest,
                            std::int64_t Capacity) {
  if (SourceLength < 4) return -1;
  const std::uint32_t word = std::uint32_t(Source[0]) | (std::uint32_t(Source[1]) << 8) |
                             (std::uint32_t(Source[2]) << 16) | (std::uint32_t(Source[3]) << 24);
  if (word < 0x6000 || word > 0x6FFF) return 0;  // another variant, or damage
  const int maxOrder = static_cast<int>(word & 15) + 1;
  const int memoryMB = std::min(static_cast<int>((word >> 4) & 255) + 1, kMostPpmModelMB);
  TPpmModel model(maxOrder, memoryMB);
  return model.Decode(Source + 4, SourceLength - 4, Dest, Capacity);
}

}  // namespace codec
