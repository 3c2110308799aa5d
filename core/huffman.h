#pragma once
// One-pass adaptive Huffman coding over bytes. Both directions start from the
// same empty tree and apply the same update after every byte, so no table is
// stored; a byte not seen before is sent as the escape code followed by its 8
// bits (least significant first). Once all 256 bytes are present there is no
// escape. The tree keeps implicit numbering: node numbers increase with
// weight, and among equal counts leaves come before internal nodes. The stream
// has no end mark: a reader stops at the length it knows from elsewhere, since
// the zero padding of the last byte can decode as extra symbols.

#include <cstdint>

#include "core/bit_stream.h"
#include "core/codec.h"

struct SHuffmanNode {
  uint16_t up;      // parent index; 0 for the root
  uint32_t weight;  // leaf: twice its count (even); internal: twice the sum plus one (odd)
  uint16_t down;    // internal: child on bit 1 (down - 1 on bit 0); leaf: its symbol
};

class CHuffmanTree {
public:
  static constexpr int kNodes = 512;
  static constexpr uint16_t kRoot = 511;

  virtual ~CHuffmanTree() {}
  // Tells the owner that a symbol now sits at a node.
  virtual void setValNode(int32_t symbol, uint16_t node) = 0;

  void resetTree();
  // Splits the escape node into a new leaf for `symbol` and a new escape
  // node; the new leaf's index, or 0 when the tree is full.
  uint16_t add(int32_t symbol);
  // One more occurrence of leaf n; false when the links are damaged.
  bool increment(uint16_t n);
  // The path from the root to n, first bit in bit 0; false above 32 bits.
  bool getCode(uint16_t n, uint32_t& code, int32_t& length) const;

  SHuffmanNode nodeAt(int i) const { return {up[i], weight[i], down[i]}; }

protected:
  uint16_t makeLeader(uint16_t n);
  uint16_t slideNode(uint16_t n);
  // setValNode without the call for owners that ignore it.
  void report(int32_t symbol, uint16_t n) {
    if (reportsNodes) setValNode(symbol, n);
  }

  // The decoder's lookup table from the root: for the next kTableBits bits
  // (the first lowest), the node the walk reaches, stopping at a leaf, in the
  // low 9 bits and the bits that took above them. The nodes above the table's
  // last level know their place in it, (1 << depth) | bits, so a slide or add
  // that changes one refills only the entries below it: the tree's links
  // belong to positions, so a changed node keeps its place and only what
  // hangs below it moves.
  static constexpr int kTableBits = 8;
  void resetTable();
  void refillTable(uint16_t place, uint16_t n);
  // refillTable's second half: n and what hangs below it within the table,
  // at the place given by depth and bits, `row` the nodes above it.
  void fillTable(uint16_t* row, uint16_t n, int depth, uint32_t bits);
  void refillTableAfterChange(uint16_t a, uint16_t b);

  // A node's fields in arrays of their own: the update compares a weight
  // with its right neighbour's, and the walk reads only `down` and `weight`.
  // The weight past the root never changes and exceeds any other, so a
  // comparison with the right neighbour needs no bound.
  uint32_t weight[kNodes + 1];
  uint16_t up[kNodes];
  uint16_t down[kNodes];
  uint16_t escapeNode = kRoot;
  bool reportsNodes = true;
  bool keepsTable = false;
  uint16_t rootTable[1 << kTableBits];
  uint16_t tableNode[1 << kTableBits];  // by place; 0 where none
  uint16_t tablePlace[kNodes];          // by node; 0 when not above the last level
  // By the same bits as rootTable: the nodes the walk passes, level by level
  // from the root, up to the one it reaches (later levels 0); the update
  // climbs by them.
  alignas(16) uint16_t tablePath[1 << kTableBits][kTableBits];
};

class CHuffmanCompress : public CCodec, public CHuffmanTree {
public:
  CHuffmanCompress() { start(); }
  void start() override;
  int32_t convertData(CInStream* input, COutStream* output) override;
  int32_t end(COutStream* output) override;
  void setValNode(int32_t symbol, uint16_t n) override { symbolNode[symbol & 0xFF] = n; }

private:
  int32_t writePending(COutStream* output);  // 1 written, 2 output full, 0 error

  uint16_t symbolNode[256];
  uint32_t pendingCode = 0;
  uint16_t pendingCodeLength = 0;
  int16_t pendingSymbol = -1;
  CBitStream bitStream;
};

class CHuffmanDecompress : public CCodec, public CHuffmanTree {
public:
  CHuffmanDecompress() {
    reportsNodes = false;
    keepsTable = true;
    start();
  }
  void start() override;
  // From a memory stream's bytes in place, eight at a time into a register;
  // other input goes the simple way. Same results, input taken and bytes.
  int32_t convertData(CInStream* input, COutStream* output) override;
  // The simple form: a bit at a time through the bit packer.
  int32_t convertDataPlain(CInStream* input, COutStream* output);
  int32_t end(COutStream* output) override;
  // Honours the output limit by capping the destination.
  int32_t convertBufferToBuffer(const void* source, int32_t& sourceSize, void* destination,
                                int32_t& destinationSize, bool finish) override;
  void setValNode(int32_t, uint16_t) override {}

  // Bytes still to produce; -1 for no limit. start() clears it.
  void setOutputLimit(int32_t limit) { outputLimit = limit; }

private:
  // increment (leaf), climbing by the positions the walk came down
  // (path[0] the root, path[depth] the leaf) while the tree's links agree
  // with them, so each step's parent is known before its link is read.
  bool incrementAlong(uint16_t leaf, const uint16_t* path, int32_t depth);

  CBitStream bitStream;
  uint16_t currentNode = kRoot;
  int16_t pendingSymbol = -1;
  int32_t outputLimit = -1;
};
