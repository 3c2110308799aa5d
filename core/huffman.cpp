#include "core/huffman.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>

#include "core/byte_order.h"
#include "core/fatal.h"
#include "core/memory_stream.h"

void CHuffmanTree::resetTree() {
  std::memset(weight, 0, sizeof(weight));
  std::memset(up, 0, sizeof(up));
  std::memset(down, 0, sizeof(down));
  weight[kNodes] = UINT32_MAX;
  escapeNode = kRoot;
  resetTable();
}

void CHuffmanTree::resetTable() {
  std::memset(tableNode, 0, sizeof(tableNode));
  std::memset(tablePlace, 0, sizeof(tablePlace));
  for (uint16_t& entry : rootTable) entry = kRoot;
  std::memset(tablePath, 0, sizeof(tablePath));
  for (auto& row : tablePath) row[0] = kRoot;
  tableNode[1] = kRoot;
  tablePlace[kRoot] = 1;
}

void CHuffmanTree::refillTable(uint16_t place, uint16_t n) {
  // Forget the nodes that stood below this place, unless one has been given
  // another place since.
  uint16_t stack[2 * kTableBits + 2];
  int top = 0;
  stack[top++] = place;
  while (top > 0) {
    const uint16_t at = stack[--top];
    const uint16_t old = tableNode[at];
    if (old == 0) continue;
    if (tablePlace[old] == at) tablePlace[old] = 0;
    tableNode[at] = 0;
    const int depth = 31 - std::countl_zero(uint32_t(at));
    if (depth + 1 < kTableBits) {
      const uint32_t bits = at & ((1u << depth) - 1);
      stack[top++] = uint16_t((2u << depth) | bits);
      stack[top++] = uint16_t((2u << depth) | bits | (1u << depth));
    }
  }
  const int depth = 31 - std::countl_zero(uint32_t(place));
  const uint32_t bits = place & ((1u << depth) - 1);
  alignas(16) uint16_t row[kTableBits] = {};
  for (int j = 0; j < depth; ++j) row[j] = tableNode[(1u << j) | (bits & ((1u << j) - 1))];
  fillTable(row, n, depth, bits);
}

void CHuffmanTree::fillTable(uint16_t* row, uint16_t at, int depth, uint32_t bits) {
  const uint32_t atWeight = weight[at];
  const uint16_t atDown = down[at];
  if (depth < kTableBits) {
    const uint16_t place = uint16_t((1u << depth) | bits);
    tableNode[place] = at;
    tablePlace[at] = place;
    row[depth] = at;
    // A node with a child out of range ends its entries, so the walk from it
    // meets the damage a bit at a time and reports it as that would.
    if ((atWeight & 1u) && atDown >= 2 && atDown < kNodes) {
      fillTable(row, atDown, depth + 1, bits | (1u << depth));
      fillTable(row, uint16_t(atDown - 1), depth + 1, bits);
      row[depth] = 0;
      return;
    }
  }
  // Every entry whose first bits lead here, with the row of nodes above.
  const uint16_t entry = uint16_t(at | (depth << 9));
  for (uint32_t high = 0; high < (1u << (kTableBits - depth)); ++high) {
    rootTable[bits | (high << depth)] = entry;
    std::memcpy(tablePath[bits | (high << depth)], row, sizeof(tablePath[0]));
  }
  if (depth < kTableBits) row[depth] = 0;
}

void CHuffmanTree::refillTableAfterChange(uint16_t a, uint16_t b) {
  // The deeper first: should one hang below the other, the upper one's refill
  // redoes the lower one's place.
  uint16_t pa = tablePlace[a], pb = tablePlace[b];
  if (pa < pb) {
    std::swap(a, b);
    std::swap(pa, pb);
  }
  if (pa) refillTable(pa, a);
  if (pb && tablePlace[b] == pb) refillTable(pb, b);
}

uint16_t CHuffmanTree::add(int32_t symbol) {
  uint16_t p = escapeNode;
  if (p == 0) return 0;
  uint16_t n = --escapeNode;
  if (n != 0) {
    down[p] = n;
    weight[p] = 1;
    up[n] = p;
    --escapeNode;
  } else {
    p = 0;  // the 256th symbol takes the escape node's place
    n = 1;
  }
  down[n] = uint16_t(symbol);
  weight[n] = 0;
  report(symbol, n);
  weight[escapeNode] = 0;
  down[escapeNode] = 0;
  up[escapeNode] = p;
  if (keepsTable && p != 0 && tablePlace[p]) refillTable(tablePlace[p], p);
  return n;
}

uint16_t CHuffmanTree::makeLeader(uint16_t n) {
  uint16_t m = n;
  while (m < kRoot && weight[m + 1] == weight[n]) ++m;
  if (m == n) return n;
  std::swap(down[n], down[m]);
  report(down[n], n);
  report(down[m], m);
  return m;
}

// Out of line: a slide comes every other byte or so, and the update's loop
// keeps its registers for the common step without one.
[[gnu::noinline]] uint16_t CHuffmanTree::slideNode(uint16_t n) {
  const uint32_t sWeight = weight[n];
  const uint16_t sDown = down[n];
  uint16_t m = uint16_t(n + 1);
  if (sWeight & 1u)
    while (m < kRoot && sWeight > weight[m + 1]) ++m;
  // Records trade places; parent links belong to the positions.
  weight[n] = weight[m];
  down[n] = down[m];
  weight[m] = sWeight;
  down[m] = sDown;
  // Repair both positions: an internal record's children follow it, a leaf is
  // reported where it now stands.
  for (uint16_t at : {n, m}) {
    const uint16_t d = down[at];
    if (weight[at] & 1u) {
      if (d >= 1 && d < kNodes) {
        up[d] = at;
        up[d - 1] = at;
      }
    } else {
      report(d, at);
    }
  }
  if (keepsTable && (tablePlace[n] | tablePlace[m])) refillTableAfterChange(n, m);
  return m;
}

bool CHuffmanTree::increment(uint16_t n) {
  uint16_t current;
  if (up[n] == n + 1) {
    weight[n] += 2;
    current = uint16_t(n + 1);
  } else {
    // Mostly n leads its block already.
    current = n < kRoot && weight[n + 1] == weight[n] ? makeLeader(n) : n;
  }
  // A sound tree is climbed in fewer steps than it has nodes.
  for (int steps = 0; steps < kNodes; ++steps) {
    weight[current] += 2;
    uint16_t u = up[current];
    if (u == 0) return true;
    while (current < kRoot && weight[current] > weight[current + 1]) current = slideNode(current);
    current = (weight[current] & 1u) ? u : up[current];
    if (current == 0) return false;
  }
  return false;
}

bool CHuffmanTree::getCode(uint16_t n, uint32_t& code, int32_t& length) const {
  // Collected from the leaf up, each new bit shifted in below the others: the
  // root's bit ends in bit 0, so it goes out first.
  code = 0;
  length = 0;
  for (uint16_t at = n; up[at] != 0; at = up[at]) {
    if (length == 32) return false;
    uint16_t parent = up[at];
    code = (code << 1) | (down[parent] == at ? 1u : 0u);
    ++length;
  }
  return true;
}

// ---------------------------------------------------------------------------

void CHuffmanCompress::start() {
  resetTree();
  std::memset(symbolNode, 0, sizeof(symbolNode));
  pendingCode = 0;
  pendingCodeLength = 0;
  pendingSymbol = -1;
  bitStream.reset();
}

int32_t CHuffmanCompress::writePending(COutStream* output) {
  while (pendingCodeLength > 0) {
    int n = pendingCodeLength > 16 ? 16 : pendingCodeLength;
    int32_t r = bitStream.put(n, pendingCode, output);
    if (r == -1) return 2;
    if (r == -3) return 0;
    pendingCode = n >= 32 ? 0 : pendingCode >> n;
    pendingCodeLength = uint16_t(pendingCodeLength - n);
    if (r == -2) return 2;
  }
  if (pendingSymbol >= 0) {
    int32_t r = bitStream.put(8, uint32_t(pendingSymbol), output);
    if (r == -1) return 2;
    if (r == -3) return 0;
    pendingSymbol = -1;
    if (r == -2) return 2;
  }
  return 1;
}

int32_t CHuffmanCompress::convertData(CInStream* input, COutStream* output) {
  for (;;) {
    int32_t w = writePending(output);
    if (w != 1) return w;
    int c = input->getChar();
    if (c == -1) return 1;
    if (c < 0) return 0;
    uint16_t leaf = symbolNode[c];
    const bool isNew = leaf == 0;
    if (isNew) {
      leaf = escapeNode;
      pendingSymbol = int16_t(c);
    }
    uint32_t code;
    int32_t length;
    if (!getCode(leaf, code, length)) return 0;
    pendingCode = code;
    pendingCodeLength = uint16_t(length);
    if (isNew) {
      leaf = add(c);
      if (leaf == 0) return 0;
    }
    if (!increment(leaf)) return 0;
  }
}

int32_t CHuffmanCompress::end(COutStream* output) {
  int32_t w = writePending(output);
  if (w != 1) return w;
  return bitStream.flush(output);
}

// ---------------------------------------------------------------------------

void CHuffmanDecompress::start() {
  resetTree();
  bitStream.reset();
  currentNode = kRoot;
  pendingSymbol = -1;
  outputLimit = -1;
}

bool CHuffmanDecompress::incrementAlong(uint16_t leaf, const uint16_t* path, int32_t depth) {
  // increment's steps; `depth` is where `current` sits on the path, -1 once
  // off it.
  uint16_t current;
  if (up[leaf] == leaf + 1) {
    weight[leaf] += 2;
    current = uint16_t(leaf + 1);
    depth = depth >= 1 && path[depth - 1] == current ? depth - 1 : -1;
  } else {
    current = leaf < kRoot && weight[leaf + 1] == weight[leaf] ? makeLeader(leaf) : leaf;
    if (current != leaf) depth = -1;
  }
  // Down the path to the root's child: the path bounds the steps.
  int steps = 0;
  while (depth >= 1) {
    const uint32_t raised = weight[current] + 2;
    weight[current] = raised;
    const uint16_t u = up[current];
    ++steps;
    if (u == 0) return true;
    // Mostly nothing slides, and then the step's parent is u whatever the
    // node's kind. The weight past the root bounds the comparison.
    uint16_t next = u;
    if (raised > weight[current + 1]) [[unlikely]] {
      do current = slideNode(current);
      while (current < kRoot && weight[current] > weight[current + 1]);
      next = (weight[current] & 1u) ? u : up[current];
      if (next == 0) return false;
    }
    uint16_t expected = path[depth - 1];
    const bool same = next == expected;
    // The same value when `same`, but taken from the path: the next step's
    // loads need not wait for this one's. Hidden from the compiler after the
    // comparison, so it cannot use `next` in its place.
    asm("" : "+r"(expected));
    if (!same) {
      current = next;
      break;
    }
    current = expected;
    --depth;
  }
  // The root, or the rest of a climb that left the path.
  for (; steps < kNodes; ++steps) {
    weight[current] += 2;
    const uint16_t u = up[current];
    if (u == 0) return true;
    while (current < kRoot && weight[current] > weight[current + 1]) current = slideNode(current);
    current = (weight[current] & 1u) ? u : up[current];
    if (current == 0) return false;
  }
  return false;
}

namespace {

constexpr int32_t kOutputBatch = 256;

}  // namespace

int32_t CHuffmanDecompress::convertData(CInStream* input, COutStream* output) {
  CInStreamMemory* const memory = plainMemoryInput(input);
  if (!memory) return convertDataPlain(input, output);
  // The plain form's steps on the input's bytes in place. The bit packer
  // takes a byte only when a bit is wanted and none is left; here bits are
  // taken eight bytes at a time and the packer's state worked out from the
  // bits used on the way out, so every return leaves the same state.
  const uint8_t* const data = memory->data();
  const uint8_t* next = data + memory->tell();
  const uint8_t* const last = data + memory->getLength();
  uint32_t bits = bitStream.bits;
  int32_t count = bitStream.bitCount;
  uint16_t at = currentNode;
  int16_t pending = pendingSymbol;
  int32_t limit = outputLimit;
  int32_t result = 1;
  if (pending >= 0 && limit != 0) {
    const int r = output->putChar(uint8_t(pending));
    if (r != 0) {
      result = r == -1 ? 2 : 0;
      goto out;
    }
    pending = -1;
    if (limit > 0) --limit;
  }
  {
    // The first bit lowest; `load` is the next byte not yet in the word.
    uint64_t word = bits;
    int32_t wordBits = count;
    const uint8_t* load = next;
    const auto refill = [&] { refillLowFirst(word, wordBits, load, last); };
    // Bytes go out a batch at a time while a memory output's room is known to
    // take them: those can never be refused, so no byte is decoded that the
    // plain form would have left pending.
    COutStreamMemory* const room = plainMemoryOutput(output);
    uint8_t batch[kOutputBatch];
    int32_t batched = 0;
    const auto batchRoomLeft = [room]() -> int32_t {
      return room ? std::clamp(room->capacity() - room->tell(), 0, kOutputBatch) : 0;
    };
    int32_t batchRoom = batchRoomLeft();
    const auto flushBatch = [&]() -> bool {
      const int32_t n = batched;
      batched = 0;
      return n == 0 || output->write(batch, n) == n;
    };
    // The positions the walk came down, for the update going back up; none
    // for a walk resumed from an earlier call.
    uint16_t path[kNodes + 1];
    while (limit != 0) {
      if (wordBits < 48) refill();
      int32_t depth = at == kRoot ? 0 : -1;
      // A code's first bits through the table, the rest a bit a level.
      if (at == kRoot && wordBits >= kTableBits) {
        const uint32_t first = uint32_t(word) & ((1u << kTableBits) - 1);
        const uint16_t entry = rootTable[first];
        depth = entry >> 9;
        // Every level the table covers in one copy, whatever the depth: a loop
        // ending at the depth would be guessed wrong about once a byte. Levels
        // past the depth are written over below.
        std::memcpy(path, tablePath[first], sizeof(tablePath[first]));
        at = entry & 0x1FF;
        word >>= depth;
        wordBits -= depth;
      }
      if (depth >= 0) path[depth] = at;
      uint32_t atWeight = weight[at];
      while (atWeight & 1u) {
        if (wordBits == 0) {
          refill();
          if (wordBits == 0) goto used;
        }
        const uint16_t to = uint16_t(down[at] - 1 + uint32_t(word & 1u));
        word >>= 1;
        --wordBits;
        if (to == 0 || to >= kNodes) {
          result = 0;
          goto used;
        }
        at = to;
        atWeight = weight[at];
        if (depth >= 0 && depth < kNodes) path[++depth] = at;
      }
      uint16_t leaf = at;
      if (atWeight == 0) {
        if (wordBits < 8) {
          refill();
          if (wordBits < 8) goto used;
        }
        const int32_t symbol = int32_t(word & 0xFFu);
        word >>= 8;
        wordBits -= 8;
        leaf = add(symbol);
        if (leaf == 0) {
          result = 0;
          goto used;
        }
        if (depth >= 0 && depth < kNodes && leaf != at) path[++depth] = leaf;
      }
      const uint8_t symbol = uint8_t(down[leaf]);
      if (!(depth >= 0 ? incrementAlong(leaf, path, depth) : increment(leaf))) {
        pending = symbol;
        result = 0;
        goto used;
      }
      at = kRoot;
      if (batched == batchRoom) {
        // The batch is full, or the output's room used up: out with it, and
        // where no room is known the byte goes the plain way.
        if (!flushBatch()) {
          pending = symbol;
          result = 0;
          goto used;
        }
        batchRoom = batchRoomLeft();
        if (batchRoom == 0) {
          const int r = output->putChar(symbol);
          if (r != 0) {
            pending = symbol;
            result = r == -1 ? 2 : 0;
            goto used;
          }
          if (limit > 0) --limit;
          continue;
        }
      }
      batch[batched++] = symbol;
      if (limit > 0) --limit;
    }
  used:
    if (!flushBatch()) result = 0;
    // The packer would hold the fewest whole bytes that cover the bits used.
    const int64_t loaded = load - next;
    if (wordBits >= 8 * loaded) {
      count = int32_t(wordBits - 8 * loaded);
    } else {
      next = load - (wordBits >> 3);
      count = wordBits & 7;
    }
    bits = uint32_t(word & ((1ull << count) - 1));
  }
out:
  currentNode = at;
  pendingSymbol = pending;
  outputLimit = limit;
  bitStream.bits = bits;
  bitStream.bitCount = count;
  memory->seek(int(next - data), 0);
  return result;
}

int32_t CHuffmanDecompress::convertDataPlain(CInStream* input, COutStream* output) {
  while (outputLimit != 0) {
    if (pendingSymbol >= 0) {
      int r = output->putChar(uint8_t(pendingSymbol));
      if (r == -1) return 2;
      if (r != 0) return 0;
      pendingSymbol = -1;
      if (outputLimit > 0) --outputLimit;
      continue;
    }
    if ((weight[currentNode] & 1u) == 0) {
      uint16_t leaf = currentNode;
      if (weight[leaf] == 0) {
        int32_t symbol = bitStream.get(8, input);
        if (symbol == -1) return 1;
        if (symbol < 0) return 0;
        leaf = add(symbol);
        if (leaf == 0) return 0;
      }
      pendingSymbol = int16_t(down[leaf] & 0xFF);
      if (!increment(leaf)) return 0;
      currentNode = kRoot;
      continue;
    }
    int32_t bit = bitStream.get(1, input);
    if (bit == -1) return 1;
    if (bit < 0) return 0;
    uint16_t next = bit ? down[currentNode] : uint16_t(down[currentNode] - 1);
    if (next == 0 || next >= kNodes) return 0;
    currentNode = next;
  }
  return 1;
}

int32_t CHuffmanDecompress::end(COutStream* output) {
  if (outputLimit == 0) return 1;
  if (pendingSymbol >= 0) {
    int r = output->putChar(uint8_t(pendingSymbol));
    if (r == -1) return 2;
    if (r != 0) return 0;
    pendingSymbol = -1;
    if (outputLimit > 0) --outputLimit;
  }
  return 1;
}

int32_t CHuffmanDecompress::convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                                  int32_t& destinationSize, bool finish) {
  int32_t room = destinationSize;
  if (outputLimit >= 0 && room > outputLimit) room = outputLimit;
  const int32_t cut = destinationSize - room;
  int32_t r = convertBufferToBufferThroughStreams(this, source, sourceSize, destination, room, finish);
  destinationSize = room + cut;
  if (room < 0) GTFO("CHuffmanDecompress::convertBufferToBuffer decompressed %d too many bytes", -room);
  return r;
}

