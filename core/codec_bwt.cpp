#include "core/codec_bwt.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#endif

#include "core/memory_stream.h"

namespace {

uint32_t readBE32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}

uint8_t byteOfBE32(uint32_t value, int32_t index) { return uint8_t(value >> (24 - 8 * index)); }

// Orders suffix positions of one block; the state travels with the comparator.
struct SSuffixLess {
  const uint8_t* block;
  int32_t length;
  bool operator()(int32_t a, int32_t b) const {
    int32_t la = length - a, lb = length - b;
    int r = std::memcmp(block + a, block + b, size_t(la < lb ? la : lb));
    if (r != 0) return r < 0;
    return la > lb;  // the shorter one, a prefix of the other, sorts after it
  }
};

}  // namespace

void CBurrowsWheeler::start() {
  blockLength = 0;
  outputPos = -1;
  firstRow = 0;
  primaryRow = 0;
}

void CBurrowsWheeler::sortBlock() {
  for (int32_t i = 0; i <= blockLength; ++i) rows[i] = i;
  std::sort(rows, rows + blockLength + 1, SSuffixLess{block, blockLength});
  for (int32_t r = 0; r <= blockLength; ++r) {
    if (rows[r] == 0) primaryRow = r;
    if (rows[r] == 1) firstRow = r;
  }
  outputPos = 0;
}

uint8_t CBurrowsWheeler::emitByte(int32_t at) const {
  const int32_t rowsCount = blockLength + 1;
  if (at < 4) return byteOfBE32(uint32_t(rowsCount), at);
  at -= 4;
  if (at < rowsCount) return rows[at] == 0 ? 0x3F : block[rows[at] - 1];
  at -= rowsCount;
  if (at < 4) return byteOfBE32(uint32_t(firstRow), at);
  return byteOfBE32(uint32_t(primaryRow), at - 4);
}

int32_t CBurrowsWheeler::emit(COutStream* output) {
  const int32_t total = 4 + blockLength + 1 + 8;
  while (outputPos < total) {
    int r = output->putChar(emitByte(outputPos));
    if (r == -1) return 2;
    if (r != 0) return 0;
    ++outputPos;
  }
  outputPos = -1;
  blockLength = 0;
  return 1;
}

int32_t CBurrowsWheeler::convertData(CInStream* input, COutStream* output) {
  for (;;) {
    if (outputPos >= 0) {
      int32_t r = emit(output);
      if (r != 1) return r;
    }
    while (blockLength < blockSize) {
      int n = input->read(block + blockLength, blockSize - blockLength);
      if (n == -1) return 1;
      if (n < 0) return 0;
      if (n == 0) return 1;
      blockLength += n;
    }
    sortBlock();
  }
}

int32_t CBurrowsWheeler::end(COutStream* output) {
  if (outputPos < 0 && blockLength > 0) sortBlock();
  if (outputPos >= 0) return emit(output);
  return 1;
}

// ---------------------------------------------------------------------------

void CUnBurrowsWheeler::start() {
  tailLeft = -1;
  count = 0;
  received = 0;
  phase = 0;
  outputPos = 0;
  row = 0;
  firstRow = -1;
  primaryRow = -1;
}

// Each part's bytes, in two halves (even and odd steps) counted side by
// side with the other parts': eight counters in flight, so a run of one byte
// waits on none of them.
void CUnBurrowsWheeler::countColumn(uint16_t (*halves)[2][256]) const {
  std::memset(halves, 0, sizeof(uint16_t) * kParts * 2 * 256);
  const int32_t part = partLength;
  const int32_t lastLength = std::max(0, count - (kParts - 1) * part);
  const uint8_t* const column = lastColumn;
  int32_t k = 0;
  for (; k + 1 < lastLength; k += 2) {
    for (int32_t j = 0; j < kParts; ++j) {
      ++halves[j][0][column[j * part + k]];
      ++halves[j][1][column[j * part + k + 1]];
    }
  }
  for (int32_t j = 0; j < kParts; ++j)
    for (int32_t i = j * part + k, end = std::min((j + 1) * part, count); i < end; ++i) ++halves[j][0][column[i]];
}

bool CUnBurrowsWheeler::buildSuccessors() {
  if (firstRow < 0 || firstRow >= count || primaryRow < 0 || primaryRow >= count) return false;
  if (plainForm) {
    buildSuccessorsPlain();
    return true;
  }
  // The rows sorted by their last-column byte, stably; the primary row's
  // stands for 256, after every byte. Part j holds rows [j * partLength,
  // (j + 1) * partLength); its places for a byte come after those of the
  // parts before it. The primary row is first placed as its byte, with no
  // test in the loop, then taken out: the places after it move down one and
  // it takes the last.
  uint16_t halves[kParts][2][256];
  countColumn(halves);
  int32_t partCount[kParts][256];   // each part's next place for a byte
  int32_t sum = 0;
  for (int32_t s = 0; s < 256; ++s) {
    for (int32_t j = 0; j < kParts; ++j) {
      partCount[j][s] = sum;
      sum += halves[j][0][s] + halves[j][1][s];
    }
  }
  const uint8_t* const column = lastColumn;
  uint16_t* const next = successor;
  uint16_t* const back = predecessor;
  const int32_t part = partLength;
  const auto place = [&](int32_t j, int32_t i) {
    const int32_t slot = partCount[j][column[i]]++;
    next[slot] = uint16_t(i);
    back[i] = uint16_t(slot);
  };
  // Parts are full but the last, which may be short or empty.
  const int32_t lastLength = std::max(0, count - (kParts - 1) * part);
  for (int32_t k = 0; k < lastLength; ++k) {
    place(0, k);
    place(1, part + k);
    place(2, 2 * part + k);
    place(3, 3 * part + k);
  }
  for (int32_t j = 0; j < kParts; ++j)
    for (int32_t i = j * part + lastLength, end = std::min((j + 1) * part, count); i < end; ++i) place(j, i);
  const int32_t taken = back[primaryRow], last = count - 1;
  std::memmove(next + taken, next + taken + 1, sizeof(uint16_t) * size_t(last - taken));
  next[last] = uint16_t(primaryRow);
  for (int32_t i = 0; i < count; ++i) back[i] = uint16_t(back[i] - (back[i] > taken ? 1 : 0));
  back[primaryRow] = uint16_t(last);
  return true;
}

void CUnBurrowsWheeler::buildSuccessorsPlain() {
  int32_t symbolCount[257], symbolStart[257];
  std::memset(symbolCount, 0, sizeof(symbolCount));
  for (int32_t i = 0; i < count; ++i) ++symbolCount[i == primaryRow ? 256 : lastColumn[i]];
  int32_t sum = 0;
  for (int32_t s = 0; s < 257; ++s) {
    symbolStart[s] = sum;
    sum += symbolCount[s];
  }
  for (int32_t i = 0; i < count; ++i) {
    const int32_t slot = symbolStart[i == primaryRow ? 256 : lastColumn[i]]++;
    successor[slot] = uint16_t(i);
    predecessor[i] = uint16_t(slot);
  }
}

int32_t CUnBurrowsWheeler::malformed(int32_t used) {
  if (!acceptTrailingPadding || used > kPaddingTail) return 0;
  tailLeft = kPaddingTail - used;
  return 1;
}

int32_t CUnBurrowsWheeler::skipTail(CInStream* input) {
  for (;;) {
    int c = input->getChar();
    if (c == -1) return 1;
    if (c < 0 || tailLeft == 0) return 0;
    --tailLeft;
  }
}

int32_t CUnBurrowsWheeler::takeField(uint32_t value) {
  if (phase == 0) {
    if (value < 1 || value > uint32_t(blockSize + 1)) return malformed(4);
    count = int32_t(value);
    partLength = (count + kParts - 1) / kParts;
    phase = 1;
  } else if (phase == 2) {
    firstRow = value > uint32_t(blockSize) ? blockSize + 1 : int32_t(value);
    phase = 3;
  } else {
    primaryRow = value > uint32_t(blockSize) ? blockSize + 1 : int32_t(value);
    if (!buildSuccessors()) return malformed(4 + count + 8);
    row = firstRow;
    outputPos = 0;
    phase = 4;
  }
  return -1;
}

// Walks the successor chain from the current row; 1 when the block is out,
// 2 when the output is full, 0 for a row outside the block or a write error.
int32_t CUnBurrowsWheeler::emitBlock(COutStream* output) {
  if (plainForm) return emitBlockPlain(output);
  if (outputPos >= count - 1) return 1;
  uint8_t bytes[kBlockSize];
  const int32_t wanted = count - 1 - outputPos;
  int32_t at = row, walked = 0;
  if (outputPos == 0 && wanted >= 4 && row >= 0 && row < count) {
    // Each step waits on the one before: walk from both ends at once, back
    // from the row two before the first (the end of a well-formed block's
    // cycle). Where the walks meet on the same row, the bytes are those of
    // the walk from the front alone; else that walk does it all.
    const int32_t half = wanted / 2;
    int32_t back = predecessor[predecessor[row]];
    for (int32_t k = wanted - 1; k >= half; --k) {
      bytes[k] = lastColumn[back];
      if (k > half) back = predecessor[back];
      if (walked < half) {
        bytes[walked++] = lastColumn[at];
        at = successor[at];
      }
    }
    if (at == back) {
      walked = wanted;
      at = successor[predecessor[predecessor[row]]];
    } else {
      at = row;
      walked = 0;
    }
  }
  while (walked < wanted && at >= 0 && at < count) {
    bytes[walked++] = lastColumn[at];
    at = successor[at];
  }
  const int w = walked > 0 ? output->write(bytes, walked) : 0;
  if (w == walked) {
    outputPos += walked;
    row = at;
    return walked == wanted ? 1 : 0;
  }
  if (w < -1) return 0;
  for (int32_t i = 0; i < w; ++i) row = successor[row];   // as far as the output took
  if (w > 0) outputPos += w;
  return 2;
}

int32_t CUnBurrowsWheeler::emitBlockPlain(COutStream* output) {
  while (outputPos < count - 1) {
    if (row < 0 || row >= count) return 0;
    int r = output->putChar(lastColumn[row]);
    if (r == -1) return 2;
    if (r != 0) return 0;
    row = successor[row];
    ++outputPos;
  }
  return 1;
}

int32_t CUnBurrowsWheeler::convertData(CInStream* input, COutStream* output) {
  if (tailLeft >= 0) return skipTail(input);
  for (;;) {
    if (phase == 4) {
      if (int32_t r = emitBlock(output); r != 1) return r;
      start();
    }
    if (phase == 1) {
      while (received < count) {
        int n = input->read(lastColumn + received, count - received);
        if (n == -1 || n == 0) return 1;
        if (n < 0) return 0;
        received += n;
      }
      phase = 2;
      received = 0;
      continue;
    }
    while (received < 4) {
      int c = input->getChar();
      if (c == -1) return 1;
      if (c < 0) return 0;
      field[received++] = uint8_t(c);
    }
    received = 0;
    if (const int32_t r = takeField(readBE32(field)); r >= 0) return r == 1 ? skipTail(input) : 0;
  }
}

// skipTail over positions: they still go through the move-to-front table,
// as they would on their way to this stage.
int32_t CUnBurrowsWheeler::skipTailPositions(CUnMoveToFront& positions, const uint8_t* input, int32_t available,
                                             int32_t& taken) {
  uint8_t scratch[kPaddingTail + 1];
  const int32_t left = available - taken;
  const int32_t n = std::min(left, tailLeft + 1);
  positions.decode(input + taken, n, scratch);
  taken += n;
  if (left <= tailLeft) {
    tailLeft -= left;
    return 1;
  }
  tailLeft = 0;
  return 0;
}

int32_t CUnBurrowsWheeler::convertFromPositions(CUnMoveToFront& positions, const uint8_t* input, int32_t available,
                                                int32_t& taken, COutStream* output) {
  taken = 0;
  if (tailLeft >= 0) return skipTailPositions(positions, input, available, taken);
  for (;;) {
    if (phase == 4) {
      if (int32_t r = emitBlock(output); r != 1) return r;
      start();
    }
    if (phase == 1) {
      const int32_t n = std::min(available - taken, count - received);
      positions.decode(input + taken, n, lastColumn + received);
      taken += n;
      received += n;
      if (received < count) return 1;
      phase = 2;
      received = 0;
      continue;
    }
    while (received < 4) {
      if (taken == available) return 1;
      positions.decode(input + taken, 1, field + received);
      ++taken;
      ++received;
    }
    received = 0;
    if (const int32_t r = takeField(readBE32(field)); r >= 0)
      return r == 1 ? skipTailPositions(positions, input, available, taken) : 0;
  }
}

int32_t CUnBurrowsWheeler::convertDataPlain(CInStream* input, COutStream* output) {
  plainForm = true;
  const int32_t r = convertData(input, output);
  plainForm = false;
  return r;
}

int32_t CUnBurrowsWheeler::end(COutStream* output) {
  if (phase == 4 && tailLeft < 0) {
    if (int32_t r = emitBlock(output); r != 1) return r;
  }
  start();
  return 1;
}

// ---------------------------------------------------------------------------

void CMoveToFront::start() {
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
}

int32_t CMoveToFront::convertData(CInStream* input, COutStream* output) {
  for (;;) {
    int c = input->peek();
    if (c == -1) return 1;
    if (c < 0) return 0;
    int position = 0;
    while (table[position] != c) ++position;
    int r = output->putChar(uint8_t(position));
    if (r == -1) return 2;
    if (r != 0) return 0;
    input->getChar();
    std::memmove(table + 1, table, size_t(position));
    table[0] = uint8_t(c);
  }
}

void CUnMoveToFront::start() {
  for (int i = 0; i < 256; ++i) table[i] = uint8_t(i);
}

namespace {

void decodeScalar(uint8_t* table, const uint8_t* positions, int32_t n, uint8_t* bytes) {
  for (int32_t i = 0; i < n; ++i) {
    const int32_t position = positions[i];
    const uint8_t c = table[position];
    bytes[i] = c;
    if (position == 0) continue;
    if (position < 16) {
      // Everything before the position moves up one: a 16-byte move, then
      // the bytes after the position put back.
      uint8_t front[16], after[16];
      std::memcpy(front, table, 16);
      std::memcpy(after, table + position + 1, 16);
      std::memcpy(table + 1, front, 16);
      std::memcpy(table + position + 1, after, 16);
    } else {
      std::memmove(table + 1, table, size_t(position));
    }
    table[0] = c;
  }
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define CODEC_MTF_VECTOR 1

// Eight positions of 0 from i on: the front byte eight times over, the
// table unchanged (long runs of one byte come out of the block transform as
// runs of 0).
inline bool zeroRun(const uint8_t* positions, int32_t i, int32_t n) {
  if (n - i < 8) return false;
  uint64_t eight;
  std::memcpy(&eight, positions + i, 8);
  return eight == 0;
}

// For each position below 16, the byte shuffle that moves it to the front:
// lane 0 takes the position's lane, lanes up to it the lane below, the rest
// stay.
struct SFrontMoves {
  alignas(16) uint8_t lanes[16][16];
  constexpr SFrontMoves() : lanes() {
    for (int p = 0; p < 16; ++p)
      for (int i = 0; i < 16; ++i) lanes[p][i] = uint8_t(i == 0 ? p : i <= p ? i - 1 : i);
  }
};
constexpr SFrontMoves kFrontMoves;

// The table's first 16 entries stay in a register: a position below 16 (most
// of them, in data worth compressing) is one byte shuffle, with no store for
// the next position's read to wait on. Position 0 goes the same way, with no
// branch to guess.
__attribute__((target("ssse3"))) void decodeVector(uint8_t* table, const uint8_t* positions, int32_t n,
                                                    uint8_t* bytes) {
  __m128i front = _mm_loadu_si128(reinterpret_cast<const __m128i*>(table));
  for (int32_t i = 0; i < n; ++i) {
    const int32_t position = positions[i];
    if (zeroRun(positions, i, n)) {
      std::memset(bytes + i, _mm_cvtsi128_si32(front) & 0xFF, 8);
      i += 7;
      continue;
    }
    if (position < 16) {
      front = _mm_shuffle_epi8(front, _mm_load_si128(reinterpret_cast<const __m128i*>(kFrontMoves.lanes[position])));
      bytes[i] = uint8_t(_mm_cvtsi128_si32(front));
    } else {
      // The rest of the table lives in memory.
      const uint8_t c = table[position];
      std::memmove(table + 17, table + 16, size_t(position - 16));
      table[16] = uint8_t(_mm_extract_epi16(front, 7) >> 8);
      front = _mm_or_si128(_mm_slli_si128(front, 1), _mm_cvtsi32_si128(c));
      bytes[i] = c;
    }
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(table), front);
}

// The same moves over the sixteen lanes of each 128-bit part of a 512-bit
// register: the first part's as above, the others' staying where they are.
struct SFrontMoves512 {
  alignas(64) uint8_t lanes[16][64];
  constexpr SFrontMoves512() : lanes() {
    for (int p = 0; p < 16; ++p)
      for (int i = 0; i < 64; ++i) lanes[p][i] = uint8_t(i < 16 ? (i == 0 ? p : i <= p ? i - 1 : i) : i % 16);
  }
};
constexpr SFrontMoves512 kFrontMoves512;

// The whole table in four 512-bit registers. A position below 16 is the
// shuffle above; a deeper one picks its byte with two-register byte
// permutes and moves each register's lanes up one (its lowest from the
// register below, the table's first from the byte picked), keeping the lanes
// past the position. Nothing goes through memory on the way.
__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void decodeVector512(uint8_t* table, const uint8_t* positions,
                                                                           int32_t n, uint8_t* bytes) {
  __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
  __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
  // Lane 0 from the first register's lane 63, lane i from the second's i - 1.
  alignas(64) uint8_t up[64];
  for (int i = 0; i < 64; ++i) up[i] = uint8_t(63 + i);
  const __m512i upOne = _mm512_load_si512(up);
  for (int32_t i = 0; i < n; ++i) {
    const int32_t position = positions[i];
    if (zeroRun(positions, i, n)) {
      std::memset(bytes + i, _mm_cvtsi128_si32(_mm512_castsi512_si128(t0)) & 0xFF, 8);
      i += 7;
      continue;
    }
    if (position < 16) {
      t0 = _mm512_shuffle_epi8(t0, _mm512_load_si512(kFrontMoves512.lanes[position]));
      bytes[i] = uint8_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(t0)));
      continue;
    }
    const __m512i at = _mm512_set1_epi8(char(position));
    const __m512i low = _mm512_permutex2var_epi8(t0, at, t1), high = _mm512_permutex2var_epi8(t2, at, t3);
    const __m512i picked = _mm512_mask_blend_epi8(position >= 128 ? ~__mmask64(0) : __mmask64(0), low, high);
    // Lanes 64j + k with 64j + k <= position take the moved byte.
    const auto upTo = [position](int32_t first) -> __mmask64 {
      const int32_t last = position - first;
      return last < 0 ? 0 : last >= 63 ? ~__mmask64(0) : (__mmask64(2) << last) - 1;
    };
    const __m512i moved0 = _mm512_permutex2var_epi8(picked, upOne, t0);
    const __m512i moved1 = _mm512_permutex2var_epi8(t0, upOne, t1);
    const __m512i moved2 = _mm512_permutex2var_epi8(t1, upOne, t2);
    const __m512i moved3 = _mm512_permutex2var_epi8(t2, upOne, t3);
    t0 = _mm512_mask_mov_epi8(t0, upTo(0), moved0);
    t1 = _mm512_mask_mov_epi8(t1, upTo(64), moved1);
    t2 = _mm512_mask_mov_epi8(t2, upTo(128), moved2);
    t3 = _mm512_mask_mov_epi8(t3, upTo(192), moved3);
    bytes[i] = uint8_t(_mm_cvtsi128_si32(_mm512_castsi512_si128(picked)));
  }
  _mm512_storeu_si512(table, t0);
  _mm512_storeu_si512(table + 64, t1);
  _mm512_storeu_si512(table + 128, t2);
  _mm512_storeu_si512(table + 192, t3);
}
#endif

}  // namespace

bool moveToFrontKernelRuns(EMoveToFrontKernel kernel) {
  switch (kernel) {
    case kMoveToFrontScalar: return true;
#ifdef CODEC_MTF_VECTOR
    case kMoveToFrontSsse3: return __builtin_cpu_supports("ssse3");
    case kMoveToFrontAvx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512vbmi");
#endif
    default: return false;
  }
}

void moveToFrontDecode(EMoveToFrontKernel kernel, uint8_t* table, const uint8_t* positions, int32_t n,
                       uint8_t* bytes) {
  switch (kernel) {
#ifdef CODEC_MTF_VECTOR
    case kMoveToFrontSsse3: decodeVector(table, positions, n, bytes); return;
    case kMoveToFrontAvx512: decodeVector512(table, positions, n, bytes); return;
#endif
    default: decodeScalar(table, positions, n, bytes); return;
  }
}

void CUnMoveToFront::decode(const uint8_t* positions, int32_t n, uint8_t* bytes) {
  static const EMoveToFrontKernel widest = moveToFrontKernelRuns(kMoveToFrontAvx512) ? kMoveToFrontAvx512
                                           : moveToFrontKernelRuns(kMoveToFrontSsse3) ? kMoveToFrontSsse3
                                                                                       : kMoveToFrontScalar;
  moveToFrontDecode(widest, table, positions, n, bytes);
}

int32_t CUnMoveToFront::convertData(CInStream* input, COutStream* output) {
  CInStreamMemory* const memory = plainMemoryInput(input);
  if (!memory) return convertDataPlain(input, output);
  for (;;) {
    const int32_t at = memory->tell();
    const int32_t n = std::min(memory->getLength() - at, kChunk);
    if (n <= 0) return 1;
    uint8_t before[256], bytes[kChunk];
    std::memcpy(before, table, sizeof(table));
    decode(memory->data() + at, n, bytes);
    const int w = output->write(bytes, n);
    if (w == n) {
      memory->seek(n, 1);
      continue;
    }
    // The output took part: the table and the input as after that part.
    std::memcpy(table, before, sizeof(table));
    const int32_t taken = w > 0 ? w : 0;
    decode(memory->data() + at, taken, bytes);
    memory->seek(taken, 1);
    return w < -1 ? 0 : 2;
  }
}

int32_t CUnMoveToFront::convertDataPlain(CInStream* input, COutStream* output) {
  for (;;) {
    int position = input->peek();
    if (position == -1) return 1;
    if (position < 0) return 0;
    uint8_t c = table[position];
    int r = output->putChar(c);
    if (r == -1) return 2;
    if (r != 0) return 0;
    input->getChar();
    std::memmove(table + 1, table, size_t(position));
    table[0] = c;
  }
}
