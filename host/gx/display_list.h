#pragma once
// The project's display-list encoding (README.md), for the data writers and
// for tests: a writer that builds lists and a parser that splits one into draws.
// A list holds draws, vertex-cache invalidations and padding, nothing else.

#include <cstdint>
#include <vector>

#include "host/gx/gx.h"

class GXDisplayListWriter {
 public:
  void invalidateVtxCache();                                  // opcode 0x08
  void begin(GXPrimitive prim, uint32_t fmt, uint16_t count);  // opcode, count (big-endian)
  void u8(uint8_t v);                                         // vertex values, big-endian
  void u16(uint16_t v);
  void s16(int16_t v) { u16(static_cast<uint16_t>(v)); }
  void f32(float v);
  void pad32();                                               // zero (no-op) bytes to a multiple of 32
  const std::vector<uint8_t>& bytes() const { return m_bytes; }

 private:
  std::vector<uint8_t> m_bytes;
};

struct GXDisplayListDraw {
  GXPrimitive prim;
  uint32_t fmt;
  uint16_t count;
  uint32_t offset;  // byte offset of the first vertex in the list
};

enum GXDisplayListError {
  kGXDisplayListOk = 0,
  kGXDisplayListBadOpcode,    // a byte that starts no command
  kGXDisplayListTruncated,    // a draw's header or vertices run past the end
};
// Splits `n` bytes into draws; `vertexSize[f]` is the bytes of one vertex in
// format f (hostGXVertexSize). Stops at the first error, keeping the draws before it.
GXDisplayListError GXParseDisplayList(const uint8_t* list, uint32_t n, const uint32_t vertexSize[8],
                                      std::vector<GXDisplayListDraw>& draws);
