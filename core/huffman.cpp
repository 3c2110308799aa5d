#include "core/huffman.h"

#include <bit>
#include <cstring>
#include <utility>

#include "core/fatal.h"
#include "core/memory_stream.h"

void CHuffmanTree::resetTree() {
  std::memset(node, 0, sizeof(node));
  escapeNode = kRoot;
}

uint16_t CHuffmanTree::add(int32_t symbol) {
  uint16_t p = escapeNode;
  if (p == 0) return 0;
  uint16_t n = --escapeNode;
  if (n != 0) {
    node[p].down = n;
    node[p].weight = 1;
    node[n].up = p;
    --escapeNode;
  } else {
    p = 0;  // the 256th symbol takes the escape node's place
    n = 1;
  }
  node[n].down = uint16_t(symbol);
  node[n].weight = 0;
  report(symbol, n);
  node[escapeNode].weight = 0;
  node[escapeNode].down = 0;
  node[escapeNode].up = p;
  return n;
}

uint16_t CHuffmanTree::makeLeader(uint16_t n) {
  uint16_t m = n;
  while (m < kRoot && node[m + 1].weight == node[n].weight) ++m;
  if (m == n) return n;
  std::swap(node[n].down, node[m].down);
  report(node[n].down, n);
  report(node[m].down, m);
  return m;
}

uint16_t CHuffmanTree::slideNode(uint16_t n) {
  const SHuffmanNode s = node[n];
  uint16_t m = uint16_t(n + 1);
  const bool internal = (s.weight & 1u) != 0;
  if (internal)
    while (m < kRoot && s.weight > node[m + 1].weight) ++m;
  // Records trade places; parent links belong to the positions.
  node[n].weight = node[m].weight;
  node[n].down = node[m].down;
  node[m].weight = s.weight;
  node[m].down = s.down;
  // Repair both positions: an internal record's children follow it, a leaf is
  // reported where it now stands.
  for (uint16_t at : {n, m}) {
    const SHuffmanNode& r = node[at];
    if (r.weight & 1u) {
      if (r.down >= 1 && r.down < kNodes) {
        node[r.down].up = at;
        node[r.down - 1].up = at;
      }
    } else {
      report(r.down, at);
    }
  }
  return m;
}

bool CHuffmanTree::increment(uint16_t n) {
  uint16_t current;
  if (node[n].up == n + 1) {
    node[n].weight += 2;
    current = uint16_t(n + 1);
  } else {
    // Mostly n leads its block already.
    current = n < kRoot && node[n + 1].weight == node[n].weight ? makeLeader(n) : n;
  }
  // A sound tree is climbed in fewer steps than it has nodes.
  for (int steps = 0; steps < kNodes; ++steps) {
    node[current].weight += 2;
    uint16_t u = node[current].up;
    if (u == 0) return true;
    while (current < kRoot && node[current].weight > node[current + 1].weight) current = slideNode(current);
    current = (node[current].weight & 1u) ? u : node[current].up;
    if (current == 0) return false;
  }
  return false;
}

bool CHuffmanTree::getCode(uint16_t n, uint32_t& code, int32_t& length) const {
  // Collected from the leaf up, each new bit shifted in below the others: the
  // root's bit ends in bit 0, so it goes out first.
  code = 0;
  length = 0;
  for (uint16_t at = n; node[at].up != 0; at = node[at].up) {
    if (length == 32) return false;
    uint16_t parent = node[at].up;
    code = (code << 1) | (node[parent].down == at ? 1u : 0u);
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

namespace {

// Eight stream bytes as one word, the first byte lowest.
uint64_t loadLittle64(const uint8_t* p) {
  uint64_t x;
  std::memcpy(&x, p, 8);
  if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
  return x;
}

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
    const auto refill = [&] {
      if (last - load >= 8) {
        word |= loadLittle64(load) << wordBits;
        load += (63 - wordBits) >> 3;
        wordBits |= 56;
      } else {
        while (wordBits <= 56 && load < last) {
          word |= uint64_t(*load++) << wordBits;
          wordBits += 8;
        }
      }
    };
    while (limit != 0) {
      if (wordBits < 48) refill();
      uint32_t weight = node[at].weight;
      while (weight & 1u) {
        if (wordBits == 0) {
          refill();
          if (wordBits == 0) goto used;
        }
        const uint16_t to = uint16_t(node[at].down - 1 + uint32_t(word & 1u));
        word >>= 1;
        --wordBits;
        if (to == 0 || to >= kNodes) {
          result = 0;
          goto used;
        }
        at = to;
        weight = node[at].weight;
      }
      uint16_t leaf = at;
      if (weight == 0) {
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
      }
      const uint8_t symbol = uint8_t(node[leaf].down);
      if (!increment(leaf)) {
        pending = symbol;
        result = 0;
        goto used;
      }
      at = kRoot;
      const int r = output->putChar(symbol);
      if (r != 0) {
        pending = symbol;
        result = r == -1 ? 2 : 0;
        goto used;
      }
      if (limit > 0) --limit;
    }
  used:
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
    if ((node[currentNode].weight & 1u) == 0) {
      uint16_t leaf = currentNode;
      if (node[leaf].weight == 0) {
        int32_t symbol = bitStream.get(8, input);
        if (symbol == -1) return 1;
        if (symbol < 0) return 0;
        leaf = add(symbol);
        if (leaf == 0) return 0;
      }
      pendingSymbol = int16_t(node[leaf].down & 0xFF);
      if (!increment(leaf)) return 0;
      currentNode = kRoot;
      continue;
    }
    int32_t bit = bitStream.get(1, input);
    if (bit == -1) return 1;
    if (bit < 0) return 0;
    uint16_t next = bit ? node[currentNode].down : uint16_t(node[currentNode].down - 1);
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

